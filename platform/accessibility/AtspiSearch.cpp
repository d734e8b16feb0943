#include "AtspiSearch.h"

#include <atspi/atspi.h>

#include <array>

#include "AtspiAccessibility.h"
#include "AtspiCalls.h"

namespace platform::accessibility {
namespace {

constexpr const char* kAccessibleInterface = "org.a11y.atspi.Accessible";

using RoleBits = std::array<gint32, 4>;

// The roles words of a match rule: bit r set for every role r read as `role`.
RoleBits roleBits(const std::string& role) {
  RoleBits bits{};
  for (int r = 0; r < ATSPI_ROLE_LAST_DEFINED && r < 128; ++r) {
    if (axRoleName(static_cast<AtspiRole>(r)) == role) {
      bits[static_cast<std::size_t>(r / 32)] |= static_cast<gint32>(1u << (r % 32));
    }
  }
  return bits;
}

// The parameters of a search for the elements with any of the roles, with no
// condition on states, attributes or interfaces, in canonical order, at most
// `count` of them (0: all).
GVariant* rolesSearch(const RoleBits& roles, gint32 count) {
  GVariantBuilder words;
  g_variant_builder_init(&words, G_VARIANT_TYPE("ai"));
  for (const gint32 word : roles) g_variant_builder_add(&words, "i", word);
  return g_variant_new("((aiia{ss}iaiiasib)uib)", nullptr, ATSPI_Collection_MATCH_ALL, nullptr,
                       ATSPI_Collection_MATCH_ALL, &words, ATSPI_Collection_MATCH_ANY, nullptr,
                       ATSPI_Collection_MATCH_ALL, FALSE, ATSPI_Collection_SORT_ORDER_CANONICAL,
                       count, TRUE);
}

// From this many children in the container of the first element found, the
// caller's walk costs the application less than a search. A search walks the
// whole tree, and GTK 3's containers hand out their children by index, listing
// them afresh for each: one search of a list costs the square of its rows.
// The walk lists each container once, with several reads per element; a bulk
// search for two roles lists it twice, with fewer reads. On the 2-core
// machine the two cost the same at about 2,500 rows.
constexpr gint32 kLargeContainer = 2500;

// Whether the first element with any of the roles below `root` is one of at
// least kLargeContainer children: three short calls, each a round trip, that
// touch one element and its container only. False when it cannot be told.
bool firstInLargeContainer(const ObjectReference& root, const RoleBits& roles) {
  const Variant first = callObject(root, "org.a11y.atspi.Collection", "GetMatches",
                                   rolesSearch(roles, 1), "(a(so))", kTreeCallMilliseconds);
  if (!first) return false;
  const auto found = referencesIn(first.get());
  if (found.empty()) return false;
  const Variant parent = objectProperty(found.front(), kAccessibleInterface, "Parent", "(so)");
  if (!parent) return false;
  const gchar* busName = nullptr;
  const gchar* path = nullptr;
  g_variant_get(parent.get(), "(&s&o)", &busName, &path);
  const Variant count = objectProperty({busName, path}, kAccessibleInterface, "ChildCount", "i");
  return count && g_variant_get_int32(count.get()) >= kLargeContainer;
}

// The Accessible property read for an attribute; null for "AXValue" (the
// Text interface) and for one that cannot be read in bulk.
const char* propertyOf(const std::string& attribute) {
  return attribute == "AXDescription" ? "Description" : attribute == "AXTitle" ? "Name" : nullptr;
}

// The call that reads "AXValue" or the attribute's property of one element.
ObjectCall attributeCall(const ObjectReference& object, const char* property) {
  if (property == nullptr) {
    return ObjectCall{object, "org.a11y.atspi.Text", "GetText", g_variant_new("(ii)", 0, -1)};
  }
  return ObjectCall{object, "org.freedesktop.DBus.Properties", "Get",
                    g_variant_new("(ss)", kAccessibleInterface, property)};
}

// The text of a reply: "(s)" from GetText, "(v)" holding a string from Get;
// nothing from any other reply.
std::optional<std::string> replyText(GVariant* reply) {
  if (reply == nullptr) return std::nullopt;
  if (g_variant_is_of_type(reply, G_VARIANT_TYPE("(s)"))) {
    const gchar* text = nullptr;
    g_variant_get(reply, "(&s)", &text);
    return std::string(text);
  }
  if (!g_variant_is_of_type(reply, G_VARIANT_TYPE("(v)"))) return std::nullopt;
  GVariant* boxed = nullptr;
  g_variant_get(reply, "(v)", &boxed);
  const Variant value(boxed);
  if (!value || !g_variant_is_of_type(value.get(), G_VARIANT_TYPE_STRING)) return std::nullopt;
  return std::string(g_variant_get_string(value.get(), nullptr));
}

}  // namespace

std::optional<std::vector<std::vector<FoundElement>>> searchDescendants(
    const ObjectReference& root, const std::vector<ElementQuery>& queries) {
  std::vector<const char*> properties;
  std::vector<RoleBits> bits;
  for (const auto& query : queries) {
    properties.push_back(propertyOf(query.attribute));
    if (properties.back() == nullptr && query.attribute != "AXValue") return std::nullopt;
    bits.push_back(roleBits(query.role));
    if (bits.back() == RoleBits{}) return std::nullopt;
  }
  if (queries.empty()) return std::vector<std::vector<FoundElement>>{};
  if (firstInLargeContainer(root, bits.front())) return std::nullopt;
  // The searches go out together, and then the reads of all they found: the
  // application goes from one to the next without waiting for this process.
  std::vector<ObjectCall> searches;
  for (const auto& roles : bits) {
    searches.push_back({root, "org.a11y.atspi.Collection", "GetMatches", rolesSearch(roles, 0)});
  }
  const auto found = callObjects(std::move(searches), "(a(so))", kTreeCallMilliseconds);
  if (!found) return std::nullopt;
  std::vector<std::vector<ObjectReference>> objects;
  std::vector<ObjectCall> reads;
  for (std::size_t q = 0; q < queries.size(); ++q) {
    if (!(*found)[q]) return std::nullopt;
    objects.push_back(referencesIn((*found)[q].get()));
    for (const auto& object : objects[q]) reads.push_back(attributeCall(object, properties[q]));
  }
  // "(s)" from GetText, "(v)" from Get: replyText tells them apart.
  const auto replies = callObjects(std::move(reads), "r");
  if (!replies) return std::nullopt;
  std::vector<std::vector<FoundElement>> results(queries.size());
  std::size_t next = 0;
  for (std::size_t q = 0; q < queries.size(); ++q) {
    for (auto& object : objects[q]) {
      auto text = replyText((*replies)[next++].get());
      // An empty description or name reads as no value, as it does one by one.
      if (properties[q] != nullptr && text && text->empty()) text.reset();
      results[q].push_back({wrapReference(std::move(object)), std::move(text)});
    }
  }
  return results;
}

}  // namespace platform::accessibility
