/*
 * Backs the accessibility and workspace interfaces with in-memory trees of shared MemoryElement
 * nodes. Every element handed out wraps its node in a fresh MemoryHandle, and nodeOf recovers the
 * node, so each read, write, action or search starts by mapping the handle back. Reads are counted
 * per label and attribute and honour failingReads; writes and actions are appended to events;
 * findElements walks the same trees depth first without counting reads. The workspace side answers
 * from the public fields and records each open.
 */
#include "MemoryDesktop.h"

#include <sstream>

namespace platform::testing {
namespace {

// Every read hands out new handles, as a real bus does with its proxies, so
// the programs must compare elements with ==, never by handle address.
class MemoryHandle : public accessibility::ElementHandle {
 public:
  explicit MemoryHandle(Node node) : node_(std::move(node)) {}
  // Identity is the node pointer, not its contents: two handles match only when both come from
  // this desktop and wrap the same node.
  bool sameElement(const accessibility::ElementHandle& other) const override {
    const auto* memory = dynamic_cast<const MemoryHandle*>(&other);
    return memory != nullptr && memory->node_ == node_;
  }
  const Node& node() const { return node_; }

 private:
  Node node_;
};

accessibility::Element handleFor(const Node& node) {
  // A new handle per call, so two reads of one node yield distinct handles that still compare
  // equal through sameElement.
  return accessibility::Element(std::make_shared<MemoryHandle>(node));
}

std::vector<accessibility::Element> handlesFor(const std::vector<Node>& nodes) {
  std::vector<accessibility::Element> elements;
  for (const auto& node : nodes) elements.push_back(handleFor(node));
  return elements;
}

}  // namespace

// Each call makes a new node; labels need not be unique, though reads and events are named by
// label.
Node element(std::string label, std::string role, std::vector<Node> children) {
  auto node = std::make_shared<MemoryElement>();
  node->label = std::move(label);
  node->role = std::move(role);
  node->children = std::move(children);
  return node;
}

Node window(std::string label, std::vector<Node> children) {
  return element(std::move(label), "AXWindow", std::move(children));
}

Node scrollArea(std::string label, std::vector<Node> children) {
  return element(std::move(label), "AXScrollArea", std::move(children));
}

Node group(std::string label, std::vector<Node> children) {
  return element(std::move(label), "AXGroup", std::move(children));
}

Node textField(std::string label, std::optional<std::string> value,
               std::optional<std::string> description) {
  auto node = element(std::move(label), "AXTextField");
  // Attributes are stored only when given, so a missing value makes the read fail rather than
  // return an empty one.
  if (value) node->attributes["AXValue"] = *value;
  if (description) node->attributes["AXDescription"] = *description;
  return node;
}

Node button(std::string label, std::optional<std::string> description, std::vector<Node> children) {
  auto node = element(std::move(label), "AXButton", std::move(children));
  if (description) node->attributes["AXDescription"] = *description;
  return node;
}

void revealOnScroll(const Node& scroller, const Node& list, std::vector<Node> rows,
                    std::size_t perStep) {
  // The rows and the cursor live in shared state owned by the action, so each increment resumes
  // where the last one stopped; the list is held weakly, so the action does not keep it alive and
  // does nothing once it is gone.
  auto pending = std::make_shared<std::vector<Node>>(std::move(rows));
  auto next = std::make_shared<std::size_t>(0);
  std::weak_ptr<MemoryElement> weakList = list;
  scroller->actions["AXIncrement"] = [pending, next, weakList, perStep] {
    const auto target = weakList.lock();
    // E.g. five rows at two per step: increments add 2, 2 and 1 rows, then nothing.
    for (std::size_t i = 0; target && i < perStep && *next < pending->size(); ++i) {
      target->children.push_back((*pending)[(*next)++]);
    }
  };
}

Node nodeOf(const accessibility::Element& element) {
  // Handles from other implementations give null, which every desktop method here treats as a
  // missing element.
  const auto* memory = dynamic_cast<const MemoryHandle*>(element.handle());
  return memory != nullptr ? memory->node() : nullptr;
}

std::string describe(const accessibility::Value& value) {
  std::ostringstream out;
  // Any alternative other than these five gives an empty string; a list shows only its size, such
  // as [3 elements].
  if (std::holds_alternative<std::monostate>(value)) {
    out << "empty";
  } else if (const auto* text = std::get_if<std::string>(&value)) {
    out << '"' << *text << '"';
  } else if (const auto* flag = std::get_if<bool>(&value)) {
    out << (*flag ? "true" : "false");
  } else if (const auto* point = std::get_if<accessibility::Point>(&value)) {
    out << '(' << point->x << ", " << point->y << ')';
  } else if (const auto* list = std::get_if<std::vector<accessibility::Element>>(&value)) {
    out << '[' << list->size() << " elements]";
  }
  return out.str();
}

Node MemoryDesktop::addApplication(workspace::RunningApplication application,
                                   std::vector<Node> windowNodes) {
  // A missing localized name labels the node "application"; windows is set even for an empty list,
  // so AXWindows reads answer an empty list instead of failing.
  auto node = element(application.localizedName.value_or("application"), "AXApplication");
  node->windows = std::move(windowNodes);
  // A second application with the same process id replaces the element here but is still listed in
  // applications.
  applicationElements[application.processIdentifier] = node;
  applications.push_back(std::move(application));
  return node;
}

void MemoryDesktop::dropWindows(const Node& application) {
  // Clearing keeps windows set, so AXWindows is still answered, now with an empty list.
  if (application->windows) application->windows->clear();
}

int MemoryDesktop::readCount(const std::string& label, const std::string& attribute) const {
  const auto it = reads_.find({label, attribute});
  return it == reads_.end() ? 0 : it->second;
}

accessibility::Element MemoryDesktop::applicationElement(std::int32_t processId) {
  const auto it = applicationElements.find(processId);
  // An unknown process id or a null node gives a default Element.
  if (it == applicationElements.end() || !it->second) return {};
  return handleFor(it->second);
}

std::optional<accessibility::Value> MemoryDesktop::copyAttributeValue(
    const accessibility::Element& element, const std::string& attribute) {
  const Node node = nodeOf(element);
  if (!node) return std::nullopt;
  // Counted before the failure checks, so failed reads count too; nodes that share a label share
  // one count.
  ++reads_[{node->label, attribute}];
  if (node->failingReads.count(attribute) || node->failingReads.count("*")) return std::nullopt;
  // AXRole comes from role, never from attributes, so an empty role fails and a written AXRole is
  // never read back.
  if (attribute == "AXRole") {
    if (node->role.empty()) return std::nullopt;
    return node->role;
  }
  // AXChildren is always answered; AXWindows only when windows is set, otherwise it falls through
  // to attributes like any other name.
  if (attribute == "AXChildren") return handlesFor(node->children);
  if (attribute == "AXWindows" && node->windows) return handlesFor(*node->windows);
  const auto it = node->attributes.find(attribute);
  if (it == node->attributes.end()) return std::nullopt;
  return it->second;
}

std::optional<std::vector<std::vector<accessibility::FoundElement>>> MemoryDesktop::findElements(
    const accessibility::Element& root, const std::vector<accessibility::ElementQuery>& queries) {
  const Node rootNode = nodeOf(root);
  // bulkSearches counts only answered calls; a single query that gives nothing makes the whole
  // answer nothing.
  if (!searchesInBulk || !rootNode || rootNode->failingReads.count("*")) return std::nullopt;
  std::vector<std::vector<accessibility::FoundElement>> lists;
  for (const auto& query : queries) {
    auto found = findOne(rootNode, query);
    if (!found) return std::nullopt;
    lists.push_back(std::move(*found));
  }
  ++bulkSearches;
  return lists;
}

std::optional<std::vector<accessibility::FoundElement>> MemoryDesktop::findOne(
    const Node& rootNode, const accessibility::ElementQuery& query) {
  const auto fails = [](const Node& node, const std::string& name) {
    return node->failingReads.count(name) > 0 || node->failingReads.count("*") > 0;
  };
  std::vector<accessibility::FoundElement> found;
  // Seeding with the root makes a child that leads back to it count as reached twice; the root
  // itself is never matched, only what lies under it.
  std::set<MemoryElement*> reached{rootNode.get()};
  std::vector<Node> pending;  // a stack: depth first, children in order
  const auto pushChildren = [&](const Node& node) {
    // A failing AXChildren read hides that subtree but does not fail the search.
    if (fails(node, "AXChildren")) return true;
    // Pushed in reverse so popping yields children in order: root children A and B, with A holding
    // C, are visited A, C, B.
    for (auto child = node->children.rbegin(); child != node->children.rend(); ++child) {
      if (!reached.insert(child->get()).second) return false;
      pending.push_back(*child);
    }
    return true;
  };
  if (!pushChildren(rootNode)) return std::nullopt;
  while (!pending.empty()) {
    const Node node = pending.back();
    pending.pop_back();
    // A matching element is found even when its attribute is missing, fails or is not a string;
    // its text is then left empty.
    if (!fails(node, "AXRole") && !node->role.empty() && node->role == query.role) {
      std::optional<std::string> text;
      const auto it = node->attributes.find(query.attribute);
      if (!fails(node, query.attribute) && it != node->attributes.end()) {
        if (const auto* value = std::get_if<std::string>(&it->second)) text = *value;
      }
      found.push_back({handleFor(node), std::move(text)});
    }
    if (!pushChildren(node)) return std::nullopt;
  }
  return found;
}

bool MemoryDesktop::setAttributeValue(const accessibility::Element& element,
                                      const std::string& attribute,
                                      const accessibility::Value& value) {
  const Node node = nodeOf(element);
  if (!node) return false;
  // Built before the refusal check, so a refused write is logged with the same text plus the
  // suffix, e.g. field.AXValue = "New" (refused).
  std::string event = node->label + "." + attribute + " = " + describe(value);
  // acceptsWrite is asked only when neither the attribute itself nor "*" is in refusedWrites.
  const bool refused = node->refusedWrites.count(attribute) || node->refusedWrites.count("*") ||
                       (node->acceptsWrite && !node->acceptsWrite(attribute, value));
  if (refused) {
    events.push_back(event + " (refused)");
    return false;
  }
  events.push_back(std::move(event));
  // An accepted write is read back through attributes, except for AXRole, AXChildren and AXWindows
  // (when set), which reads answer from their own fields.
  node->attributes[attribute] = value;
  return true;
}

bool MemoryDesktop::performAction(const accessibility::Element& element, const std::string& action) {
  const Node node = nodeOf(element);
  if (!node) return false;
  // Logged before the handler runs, so anything the handler logs comes after it; every action on a
  // known node succeeds, handled or not.
  events.push_back(node->label + "." + action);
  if (const auto it = node->actions.find(action); it != node->actions.end() && it->second) {
    it->second();
  }
  return true;
}

std::optional<std::string> MemoryDesktop::applicationLocation(const std::string& bundleIdentifier) {
  const auto it = installed.find(bundleIdentifier);
  if (it == installed.end()) return std::nullopt;
  return it->second;
}

void MemoryDesktop::openApplication(const std::string& location,
                                    const workspace::OpenConfiguration& configuration) {
  opens.push_back({location, configuration});
  // onOpen gets the entry as stored in opens.
  if (onOpen) onOpen(opens.back());
}

}  // namespace platform::testing
