// Reading the browser's redirect request: the query parameters of its request line.
#pragma once

#include <map>
#include <string>
#include <string_view>

namespace brenk::signin {

// The query of the request line's target, name to value, the last of a repeated name winning.
// `request` is the request as read (any bytes); a target without "?" gives an empty map. Values
// take "+" as a space; names keep it.
std::map<std::string, std::string> redirect_query(std::string_view request);

}  // namespace brenk::signin
