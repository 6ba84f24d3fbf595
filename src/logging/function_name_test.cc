/*
 * Checks functionName against a table of signatures as GCC and Clang spell them, and against the
 * signatures the compiler building the tests gives. Each case pairs a signature with the expected
 * qualified name, with return type, parameters, qualifiers and template suffix cut, lambdas as
 * <lambda> and anonymous namespaces as {anonymous}.
 */
#include "logging/function_name.h"

#include <gtest/gtest.h>

#include <source_location>

namespace drv {
namespace {

// Signatures as std::source_location gives them under GCC 12 and Clang 16.
TEST(FunctionName, CutsReturnTypeParametersAndQualifiers) {
  struct Case {
    const char* signature;
    const char* name;
  };
  // Worked example for the Clang lambda case "auto drv::X::run()::(anonymous
  // class)::operator()(std::stop_token) const". The blank after "auto" clears the name, and "drv"
  // is appended at "::". At "run(" the parameter list is skipped; because "::" follows, reading
  // goes on. "(anonymous class)" is skipped as one group and appended. Then "operator()" is read
  // as an operator name, and at its parameter list appendComponent replaces "(anonymous class)"
  // with "<lambda>". " const" is skipped and, with no "::" after it, "drv::X::run::<lambda>" is
  // returned.
  const Case cases[] = {
      // Return types holding templates, "::" and pointers.
      {"std::optional<std::__cxx11::basic_string<char> > drv::ConsoleInput::readLine()",
       "drv::ConsoleInput::readLine"},
      {"std::optional<std::string> drv::ConsoleInput::readLine()", "drv::ConsoleInput::readLine"},
      {"std::function<void(int)> drv::makeFn(std::map<int, std::vector<int> >)", "drv::makeFn"},
      {"static void* drv::ConsoleInput::operator new(std::size_t)",
       "drv::ConsoleInput::operator new"},
      {"static void *drv::ConsoleInput::operator new(std::size_t)",
       "drv::ConsoleInput::operator new"},
      {"static void* drv::Y::operator new [](std::size_t)", "drv::Y::operator new []"},
      {"static int drv::ConsoleInput::staticFn(void (*)(int), int (&)[3])",
       "drv::ConsoleInput::staticFn"},
      {"decltype(auto) drv::Y::v()", "drv::Y::v"},
      {"void freeFn()", "freeFn"},
      {"int main()", "main"},
      // Constructors, destructors and qualifiers.
      {"drv::ConsoleInput::ConsoleInput()", "drv::ConsoleInput::ConsoleInput"},
      {"drv::ConsoleInput::~ConsoleInput()", "drv::ConsoleInput::~ConsoleInput"},
      {"int drv::ConsoleInput::operator[](int) const &", "drv::ConsoleInput::operator[]"},
      {"void drv::ConsoleInput::refFn() &&", "drv::ConsoleInput::refFn"},
      // Functions that return a function pointer or an array reference.
      {"void (* drv::getHandler(int))(int)", "drv::getHandler"},
      {"void (*drv::getHandler(int))(int)", "drv::getHandler"},
      {"int (& drv::arr())[3]", "drv::arr"},
      // Templates: GCC names the parameters and appends their arguments, Clang names both.
      {"void drv::Foo<T>::bar() [with T = int]", "drv::Foo<T>::bar"},
      {"void drv::Foo<int>::bar() [T = int]", "drv::Foo<int>::bar"},
      {"U drv::Foo<T>::baz(U) const [with U = long int; T = int]", "drv::Foo<T>::baz"},
      {"U drv::Foo<int>::baz(U) const [T = int, U = long]", "drv::Foo<int>::baz"},
      {"bool drv::operator==(A<T>, A<T>) [with T = int]", "drv::operator=="},
      // Operators.
      {"void drv::ConsoleInput::operator()()", "drv::ConsoleInput::operator()"},
      {"bool drv::ConsoleInput::operator<(const drv::ConsoleInput&) const",
       "drv::ConsoleInput::operator<"},
      {"drv::ConsoleInput& drv::ConsoleInput::operator<<(int)", "drv::ConsoleInput::operator<<"},
      {"ConsoleInput &drv::ConsoleInput::operator<<(int)", "drv::ConsoleInput::operator<<"},
      {"ConsoleInput *drv::ConsoleInput::operator->()", "drv::ConsoleInput::operator->"},
      {"bool drv::ConsoleInput::operator>>(int)", "drv::ConsoleInput::operator>>"},
      {"std::strong_ordering drv::ConsoleInput::operator<=>(int) const",
       "drv::ConsoleInput::operator<=>"},
      {"drv::ConsoleInput::operator bool() const", "drv::ConsoleInput::operator bool"},
      {"bool drv::ConsoleInput::operator bool() const", "drv::ConsoleInput::operator bool"},
      {"drv::ConsoleInput::operator std::string() const",
       "drv::ConsoleInput::operator std::string"},
      {"Fn drv::Y::operator void (*)(int)() const", "drv::Y::operator void (*)(int)"},
      // Lambdas, in a function, in a lambda, in a member initializer, at namespace scope.
      {"drv::X::run()::<lambda(std::stop_token)>", "drv::X::run::<lambda>"},
      {"auto drv::X::run()::(anonymous class)::operator()(std::stop_token) const",
       "drv::X::run::<lambda>"},
      {"drv::X::run()::<lambda(int)>::<lambda()>", "drv::X::run::<lambda>::<lambda>"},
      {"auto drv::X::run()::(anonymous class)::operator()(int)::(anonymous class)::operator()() "
       "const",
       "drv::X::run::<lambda>::<lambda>"},
      {"drv::X::run()::<lambda(auto:11)> [with auto:11 = int]", "drv::X::run::<lambda>"},
      {"auto drv::X::run()::(anonymous class)::operator()(auto) const [v:auto = int]",
       "drv::X::run::<lambda>"},
      {"drv::X::crun() const::<lambda()>", "drv::X::crun::<lambda>"},
      {"drv::tl<int>(int)::<lambda()>", "drv::tl<int>::<lambda>"},
      {"drv::Y::<lambda(std::stop_token)>", "drv::Y::<lambda>"},
      {"auto drv::Y::(anonymous class)::operator()(std::stop_token) const", "drv::Y::<lambda>"},
      {"drv::<lambda()>", "drv::<lambda>"},
      {"void drv::X::run()::Local::f()", "drv::X::run::Local::f"},
      // Nested and anonymous namespaces.
      {"int drv::a::b::v1::deep(int (*)(double), ...)", "drv::a::b::v1::deep"},
      {"void drv::outer::{anonymous}::inner::f()", "drv::outer::{anonymous}::inner::f"},
      {"void drv::outer::(anonymous namespace)::inner::f()", "drv::outer::{anonymous}::inner::f"},
      {"void drv::{anonymous}::<unnamed struct>::g()", "drv::{anonymous}::<unnamed struct>::g"},
      {"void drv::(anonymous namespace)::(anonymous struct)::g()",
       "drv::{anonymous}::(anonymous struct)::g"},
      // Texts that are no signature.
      {"", ""},
      {"handle", "handle"},
  };
  // SCOPED_TRACE shows which signature failed.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.signature);
    EXPECT_EQ(functionName(c.signature), c.name);
  }
}

// Probe sits in this file's anonymous namespace, so the names expected from its real signatures
// begin drv::{anonymous}.
struct Probe {
  std::string name() const { return functionName(std::source_location::current().function_name()); }
  std::string lambdaName() const {
    // The lambda's signature names the member that holds it: Clang as "(anonymous
    // class)::operator()" and GCC as "<lambda()>". Both must read as lambdaName::<lambda>.
    return [] {
      return functionName(std::source_location::current().function_name());
    }();
  }
};

// The compiler that builds the tests gives its own spelling; the name must come out the same.
TEST(FunctionName, ReadsThisCompilersSignatures) {
  // The return type and the trailing const of name() must be cut, whatever spelling of std::string
  // the compiler gives.
  EXPECT_EQ(Probe().name(), "drv::{anonymous}::Probe::name");
  EXPECT_EQ(Probe().lambdaName(), "drv::{anonymous}::Probe::lambdaName::<lambda>");
}

}  // namespace
}  // namespace drv
