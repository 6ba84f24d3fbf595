#pragma once

#include <string>
#include <string_view>

namespace drv {

// The qualified name of a function, as log lines show it, from the signature that
// std::source_location::function_name() gives under GCC or Clang: the return type, the
// parameters, the qualifiers and GCC's "[with T = int]" are cut away, so
//   std::optional<std::string> drv::ConsoleInput::readLine()  ->  drv::ConsoleInput::readLine
// Template arguments stay as the compiler spells them (GCC writes Foo<T>, Clang Foo<int>).
// A lambda is "<lambda>" inside the name of the function or class that holds it
// (drv::Poller::run::<lambda>), and an anonymous namespace is "{anonymous}" under both
// compilers. A text that is no signature comes back as far as it reads as a name.
std::string functionName(std::string_view signature);

}  // namespace drv
