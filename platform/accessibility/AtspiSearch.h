#pragma once

#include <optional>
#include <string>
#include <vector>

#include "Accessibility.h"
#include "AtspiElement.h"

namespace platform::accessibility {

// For each query, the elements below `root` whose role reads as its role (see
// axRoleName), in depth-first order, each with its attribute ("AXDescription",
// "AXTitle" or "AXValue") read as text, empty counting as absent except for
// "AXValue"; one list per query.
//
// One call to the Collection interface of `root` per query (GetMatches, a
// roles rule, canonical order) finds them, walking the application's live
// objects; the calls go out together, and then one batch of calls with all the
// elements found reads their attributes: two round trips' time however many
// elements and queries there are. Three short calls before them look at the
// container of the first query's first element: when it holds thousands of
// children, the application would answer each search in the square of them
// (GTK 3), and the search is left to the caller's walk. Nothing then, and
// when the application has no Collection interface, a query fails or times
// out, or an attribute is not one of the three; a read that fails on its own
// (its element gone) leaves only that element's text absent.
std::optional<std::vector<std::vector<FoundElement>>> searchDescendants(
    const ObjectReference& root, const std::vector<ElementQuery>& queries);

}  // namespace platform::accessibility
