/*
 * Implements the accessibility interface over AT-SPI D-Bus calls. Each public method turns the
 * element into an object reference and checks the bus connection. It then dispatches by attribute
 * or action name to a helper here, which makes one or a few calls through callObject and unpacks
 * the GVariant reply. copyAttributeValues batches five attributes: readCall describes one shared
 * call, callObjects sends one per element, and readValue converts each reply the way
 * copyAttributeValue would. Writes and actions give false on a value of the wrong type or a
 * refused call.
 */
#include "AtspiAccessibility.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <limits>

#include "AtspiBus.h"
#include "AtspiCalls.h"
#include "AtspiElement.h"
#include "AtspiSearch.h"

namespace platform::accessibility {
namespace {

constexpr const char* kAccessibleInterface = "org.a11y.atspi.Accessible";
constexpr const char* kValueInterface = "org.a11y.atspi.Value";

// Empty when GetRole gets no reply; otherwise the reply's single unsigned number is taken as the
// role.
std::optional<AtspiRole> roleOf(const ObjectReference& object) {
  const Variant reply = callObject(object, kAccessibleInterface, "GetRole", nullptr, "(u)");
  if (!reply) return std::nullopt;
  guint32 role = 0;
  g_variant_get(reply.get(), "(u)", &role);
  return static_cast<AtspiRole>(role);
}

// GetState answers with an array of 32-bit words forming one bit set, so state s is bit s % 32 of
// word s / 32. For example, state 40 is bit 8 of word 1. `known` lets callers tell "not set" from
// "no reply"; a reply too short to hold the word reads as not set.
bool hasState(const ObjectReference& object, AtspiStateType state, bool& known) {
  known = false;
  const Variant reply = callObject(object, kAccessibleInterface, "GetState", nullptr, "(au)");
  if (!reply) return false;
  known = true;
  GVariantIter* iterator = nullptr;
  g_variant_get(reply.get(), "(au)", &iterator);
  const auto index = static_cast<std::size_t>(state);
  std::size_t word = 0;
  guint32 bits = 0;
  bool found = false;
  while (g_variant_iter_next(iterator, "u", &bits)) {
    // Every word is consumed so the iterator is drained, but only the word at the target position
    // decides the result.
    if (word++ == index / 32) found = ((bits >> (index % 32)) & 1u) != 0;
  }
  g_variant_iter_free(iterator);
  return found;
}

bool isWindowRole(AtspiRole role) {
  return role == ATSPI_ROLE_FRAME || role == ATSPI_ROLE_WINDOW || role == ATSPI_ROLE_DIALOG;
}

// Empty only when listing the children fails. When only windows are wanted, a child whose role
// cannot be read is dropped rather than failing the whole list.
std::optional<Value> children(const ObjectReference& object, bool windowsOnly) {
  auto found = childrenOf(object);
  if (!found) return std::nullopt;
  std::vector<Element> elements;
  for (auto& child : *found) {
    if (windowsOnly) {
      const auto role = roleOf(child);
      if (!role || !isWindowRole(*role)) continue;
    }
    elements.push_back(wrapReference(std::move(child)));
  }
  return Value(std::move(elements));
}

// Three outcomes: no text stays no value, empty text becomes the monostate value, and any other
// text is moved into a string value.
std::optional<Value> stringOrEmpty(std::optional<std::string> text) {
  std::optional<Value> value;
  if (text && text->empty()) {
    value.emplace(std::in_place_type<std::monostate>);
  } else if (text) {
    value.emplace(std::in_place_type<std::string>, std::move(*text));
  }
  return value;
}

// A missing reply counts as refusal; otherwise the method's own boolean answer decides.
bool accepted(const Variant& reply) {
  if (!reply) return false;
  gboolean done = FALSE;
  g_variant_get(reply.get(), "(b)", &done);
  return done;
}

// The range 0 to -1 asks for the whole text. "&s" borrows the string from the reply, so it is
// copied before the reply is released.
std::optional<Value> wholeText(const ObjectReference& object) {
  const Variant reply = callObject(object, "org.a11y.atspi.Text", "GetText",
                                   g_variant_new("(ii)", 0, -1), "(s)");
  if (!reply) return std::nullopt;
  const gchar* text = nullptr;
  g_variant_get(reply.get(), "(&s)", &text);
  return Value(std::string(text));
}

std::optional<Value> screenPosition(const ObjectReference& object) {
  const Variant reply =
      callObject(object, "org.a11y.atspi.Component", "GetPosition",
                 g_variant_new("(u)", static_cast<guint32>(ATSPI_COORD_TYPE_SCREEN)), "(ii)");
  if (!reply) return std::nullopt;
  gint32 x = 0, y = 0;
  g_variant_get(reply.get(), "(ii)", &x, &y);
  return Value(Point{static_cast<double>(x), static_cast<double>(y)});
}

// Empty when the state cannot be read, so a failed call is not reported as unfocused.
std::optional<Value> focused(const ObjectReference& object) {
  bool known = false;
  const bool focus = hasState(object, ATSPI_STATE_FOCUSED, known);
  if (!known) return std::nullopt;
  return Value(focus);
}

// Only string values are accepted. Invalid UTF-8 is refused before it reaches g_variant_new,
// because a GVariant string must be valid UTF-8.
bool writeText(const ObjectReference& object, const Value& value) {
  const auto* text = std::get_if<std::string>(&value);
  if (text == nullptr || !g_utf8_validate(text->data(), static_cast<gssize>(text->size()), nullptr)) {
    return false;
  }
  return accepted(callObject(object, "org.a11y.atspi.EditableText", "SetTextContents",
                             g_variant_new("(s)", text->c_str()), "(b)"));
}

bool writeFocus(const ObjectReference& object, const Value& value) {
  const auto* wanted = std::get_if<bool>(&value);
  if (wanted == nullptr) return false;
  if (!*wanted) return true;  // giving the focus up needs no call
  return accepted(callObject(object, "org.a11y.atspi.Component", "GrabFocus", nullptr, "(b)"));
}

// Rounds half away from zero: 12.5 gives 13 and -0.5 gives -1. NaN, infinities and anything
// outside the gint32 range, such as 3e9, give no coordinate.
std::optional<gint32> screenCoordinate(double value) {
  if (!std::isfinite(value)) return std::nullopt;
  const double rounded = std::round(value);
  if (rounded < std::numeric_limits<gint32>::min() || rounded > std::numeric_limits<gint32>::max()) {
    return std::nullopt;
  }
  return static_cast<gint32>(rounded);
}

// Both coordinates must convert, or nothing is sent.
bool writePosition(const ObjectReference& object, const Value& value) {
  const auto* point = std::get_if<Point>(&value);
  if (point == nullptr) return false;
  const auto x = screenCoordinate(point->x);
  const auto y = screenCoordinate(point->y);
  if (!x || !y) return false;
  return accepted(callObject(
      object, "org.a11y.atspi.Component", "SetPosition",
      g_variant_new("(iiu)", *x, *y, static_cast<guint32>(ATSPI_COORD_TYPE_SCREEN)), "(b)"));
}

// Runs the first action whose name is one of `names` (compared without
// regard to case).
bool runNamedAction(const ObjectReference& object, std::initializer_list<const char*> names) {
  // Actions come back as (name, description, key binding) triples. DoAction takes the position of
  // a triple in this list.
  const Variant reply =
      callObject(object, "org.a11y.atspi.Action", "GetActions", nullptr, "(a(sss))");
  if (!reply) return false;
  GVariantIter* iterator = nullptr;
  g_variant_get(reply.get(), "(a(sss))", &iterator);
  const gchar* name = nullptr;
  const gchar* description = nullptr;
  const gchar* binding = nullptr;
  gint32 index = 0;
  std::optional<gint32> chosen;
  // The index counts every action, matched or not, and the loop stops at the first match. For
  // example, with actions "activate" and "click" and wanted names {"click", "press"}, the chosen
  // index is 1.
  while (!chosen && g_variant_iter_loop(iterator, "(&s&s&s)", &name, &description, &binding)) {
    for (const char* wanted : names) {
      if (g_ascii_strcasecmp(name, wanted) == 0) chosen = index;
    }
    ++index;
  }
  g_variant_iter_free(iterator);
  if (!chosen) return false;
  return accepted(callObject(object, "org.a11y.atspi.Action", "DoAction",
                             g_variant_new("(i)", *chosen), "(b)"));
}

// Reads a double-typed property of the Value interface; empty when the property cannot be read.
std::optional<double> numberProperty(const ObjectReference& object, const char* name) {
  const Variant value = objectProperty(object, kValueInterface, name, "d");
  if (!value) return std::nullopt;
  return g_variant_get_double(value.get());
}

// A Value object one minimum increment up, capped at its maximum.
bool stepUp(const ObjectReference& object, double current) {
  const auto step = numberProperty(object, "MinimumIncrement");
  const auto maximum = numberProperty(object, "MaximumValue");
  // Writing `!(*step > 0)` rejects a zero, negative or NaN step. A sum that overflows to infinity
  // is refused as well.
  if (!step || !maximum || !(*step > 0) || !std::isfinite(current + *step)) return false;
  // For example, current 9, step 2 and maximum 10 give 10.
  const double next = std::min(current + *step, *maximum);
  // Success here means only that the properties Set call got a reply, since the reply carries no
  // boolean.
  return static_cast<bool>(callObject(
      object, "org.freedesktop.DBus.Properties", "Set",
      g_variant_new("(ssv)", kValueInterface, "CurrentValue", g_variant_new_double(next)), "()"));
}

// An unknown role, another role, or an unreadable state all count as not a vertical scroll bar.
bool isVerticalScrollBar(const ObjectReference& object) {
  const auto role = roleOf(object);
  if (!role || *role != ATSPI_ROLE_SCROLL_BAR) return false;
  bool known = false;
  return hasState(object, ATSPI_STATE_VERTICAL, known);
}

// Compares the wanted name exactly against each name in the GetInterfaces list, and stops at the
// first match.
bool implements(const ObjectReference& object, const char* interface) {
  const Variant reply = callObject(object, kAccessibleInterface, "GetInterfaces", nullptr, "(as)");
  if (!reply) return false;
  GVariantIter* iterator = nullptr;
  g_variant_get(reply.get(), "(as)", &iterator);
  const gchar* name = nullptr;
  bool found = false;
  while (!found && g_variant_iter_loop(iterator, "&s", &name)) found = g_str_equal(name, interface);
  g_variant_iter_free(iterator);
  return found;
}

// Steps a Value object; nothing when it is none.
bool stepValue(const ObjectReference& object) {
  if (!implements(object, kValueInterface)) return false;
  const auto current = numberProperty(object, "CurrentValue");
  return current && stepUp(object, *current);
}

// Value objects are stepped directly. Otherwise only a scroll pane is handled, through its
// vertical scroll bar child; a pane with no such child gives false.
bool increment(const ObjectReference& object) {
  if (implements(object, kValueInterface)) return stepValue(object);
  const auto role = roleOf(object);
  if (!role || *role != ATSPI_ROLE_SCROLL_PANE) return false;
  const auto found = childrenOf(object);
  if (!found) return false;
  for (const auto& child : *found) {
    // Only the first vertical scroll bar is tried; if stepping it fails, later children are not
    // tried.
    if (isVerticalScrollBar(child)) return stepValue(child);
  }
  return false;
}

// The one call that reads `attribute` of an object (all but the object), with
// the type of its reply; false for an attribute read another way.
bool readCall(const std::string& attribute, ObjectCall& call, const char*& replyType) {
  // Parameters are reset first, so the caller can tell from null whether there is a floating
  // variant to take ownership of.
  call.parameters = nullptr;
  if (attribute == "AXRole" || attribute == "AXChildren") {
    call.interface = kAccessibleInterface;
    call.method = attribute == "AXRole" ? "GetRole" : "GetChildren";
    replyType = attribute == "AXRole" ? "(u)" : "(a(so))";
  } else if (attribute == "AXDescription" || attribute == "AXTitle") {
    call.interface = "org.freedesktop.DBus.Properties";
    call.method = "Get";
    call.parameters = g_variant_new("(ss)", kAccessibleInterface,
                                    attribute == "AXTitle" ? "Name" : "Description");
    // Properties Get wraps the property in a variant, which readValue unwraps.
    replyType = "(v)";
  } else if (attribute == "AXValue") {
    call.interface = "org.a11y.atspi.Text";
    call.method = "GetText";
    call.parameters = g_variant_new("(ii)", 0, -1);
    replyType = "(s)";
  } else {
    return false;
  }
  return true;
}

// The attribute's value from the reply of its read call, as
// copyAttributeValue gives it.
std::optional<Value> readValue(const std::string& attribute, GVariant* reply) {
  // A null reply is a failed call for that element and gives no value.
  if (reply == nullptr) return std::nullopt;
  if (attribute == "AXRole") {
    guint32 role = 0;
    g_variant_get(reply, "(u)", &role);
    // Uses the same role names as the one-by-one read.
    return Value(axRoleName(static_cast<AtspiRole>(role)));
  }
  if (attribute == "AXChildren") {
    std::vector<Element> elements;
    for (auto& child : referencesIn(reply)) elements.push_back(wrapReference(std::move(child)));
    return Value(std::move(elements));
  }
  if (attribute == "AXValue") {
    const gchar* text = nullptr;
    g_variant_get(reply, "(&s)", &text);
    return Value(std::string(text));
  }
  // What is left is Description or Title. The boxed variant is returned with a new reference,
  // which the Variant wrapper releases; a non-string property gives no value.
  GVariant* boxed = nullptr;
  g_variant_get(reply, "(v)", &boxed);
  const Variant value(boxed);
  if (!value || !g_variant_is_of_type(value.get(), G_VARIANT_TYPE_STRING)) return std::nullopt;
  // Like the one-by-one path, an empty string becomes the monostate value.
  return stringOrEmpty(std::string(g_variant_get_string(value.get(), nullptr)));
}

}  // namespace

// Three groups of roles get the names listed; any other role uses AT-SPI's own name, which is
// copied and then freed.
std::string axRoleName(AtspiRole role) {
  switch (role) {
    case ATSPI_ROLE_PUSH_BUTTON:
      return "AXButton";
    case ATSPI_ROLE_ENTRY:
    case ATSPI_ROLE_TEXT:
    case ATSPI_ROLE_PASSWORD_TEXT:
      return "AXTextField";
    case ATSPI_ROLE_SCROLL_PANE:
      return "AXScrollArea";
    default:
      break;
  }
  gchar* name = atspi_role_get_name(role);  // a table lookup, no bus call
  if (name == nullptr) return "unknown";
  std::string text(name);
  g_free(name);
  return text;
}

// Trust here amounts to being able to reach the accessibility bus.
bool AtspiAccessibility::isProcessTrusted() { return connectAccessibilityBus(); }

// Linear scan of the desktop's applications by process id; a default Element when none matches.
Element AtspiAccessibility::applicationElement(std::int32_t processId) {
  for (auto& application : desktopApplications()) {
    if (processIdOf(application) == processId) return wrapReference(std::move(application));
  }
  return {};
}

// Any attribute not listed here gives no value.
std::optional<Value> AtspiAccessibility::copyAttributeValue(const Element& element,
                                                            const std::string& attribute) {
  const ObjectReference* object = referenceOf(element);
  if (object == nullptr || !connectAccessibilityBus()) return std::nullopt;
  if (attribute == "AXChildren") return children(*object, false);
  if (attribute == "AXWindows") return children(*object, true);
  if (attribute == "AXRole") {
    const auto role = roleOf(*object);
    if (!role) return std::nullopt;
    return Value(axRoleName(*role));
  }
  if (attribute == "AXDescription") return stringOrEmpty(textProperty(*object, "Description"));
  if (attribute == "AXTitle") return stringOrEmpty(textProperty(*object, "Name"));
  if (attribute == "AXValue") return wholeText(*object);
  if (attribute == "AXPosition") return screenPosition(*object);
  if (attribute == "AXFocused") return focused(*object);
  return std::nullopt;
}

std::vector<std::optional<Value>> AtspiAccessibility::copyAttributeValues(
    const std::vector<Element>& elements, const std::string& attribute) {
  // Every slot starts empty, so the early returns still give one slot per element.
  std::vector<std::optional<Value>> values(elements.size());
  if (elements.empty() || !connectAccessibilityBus()) return values;
  ObjectCall read{};
  const char* replyType = nullptr;
  // Attributes that readCall does not describe are read one by one by the base class.
  if (!readCall(attribute, read, replyType)) {
    return Accessibility::copyAttributeValues(elements, attribute);
  }
  // One set of parameters serves every call.
  const Variant parameters(read.parameters != nullptr ? g_variant_ref_sink(read.parameters)
                                                      : nullptr);
  std::vector<ObjectCall> calls;
  for (const auto& element : elements) {
    const ObjectReference* object = referenceOf(element);
    // One element without a reference sends the whole batch through the one-by-one path, so
    // results stay in their places.
    if (object == nullptr) return Accessibility::copyAttributeValues(elements, attribute);
    calls.push_back({*object, read.interface, read.method, parameters.get()});
  }
  const auto replies =
      callObjects(std::move(calls), replyType,
                  attribute == "AXChildren" ? kTreeCallMilliseconds : kBusCallMilliseconds);
  if (!replies) return values;  // no answer: every read failed
  for (std::size_t i = 0; i < values.size(); ++i) {
    // Replies come back in the order of the calls, which is the order of the elements.
    values[i] = readValue(attribute, (*replies)[i].get());
  }
  return values;
}

bool AtspiAccessibility::setAttributeValue(const Element& element, const std::string& attribute,
                                           const Value& value) {
  const ObjectReference* object = referenceOf(element);
  if (object == nullptr || !connectAccessibilityBus()) return false;
  if (attribute == "AXValue") return writeText(*object, value);
  if (attribute == "AXFocused") return writeFocus(*object, value);
  if (attribute == "AXPosition") return writePosition(*object, value);
  // Any attribute other than these three is refused.
  return false;  // "AXHidden" among them: AT-SPI cannot hide an application
}

bool AtspiAccessibility::performAction(const Element& element, const std::string& action) {
  const ObjectReference* object = referenceOf(element);
  if (object == nullptr || !connectAccessibilityBus()) return false;
  // Action names are matched without regard to case; "click" and "press" are both accepted.
  if (action == "AXPress") return runNamedAction(*object, {"click", "press"});
  if (action == "AXConfirm") return runNamedAction(*object, {"activate"});
  if (action == "AXIncrement") return increment(*object);
  return false;
}

std::optional<std::vector<std::vector<FoundElement>>> AtspiAccessibility::findElements(
    const Element& root, const std::vector<ElementQuery>& queries) {
  const ObjectReference* object = referenceOf(root);
  if (object == nullptr || !connectAccessibilityBus()) return std::nullopt;
  // Empty when the bulk search cannot be done, for example when an attribute cannot be read in
  // bulk or the first match sits in a very large container.
  return searchDescendants(*object, queries);
}

}  // namespace platform::accessibility
