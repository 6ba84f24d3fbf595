#include "tarvik/user_type.h"

#include <gtest/gtest.h>

namespace drv {
namespace {

TEST(TarvikUserType, ReadsAndWritesTheIntegersZeroToFour) {
  const Tarvik::UserType kinds[] = {Tarvik::UserType::Ordinary, Tarvik::UserType::Disabled,
                                    Tarvik::UserType::Vip, Tarvik::UserType::Cleaning,
                                    Tarvik::UserType::Escort};
  for (int value = 0; value <= 4; ++value) {
    SCOPED_TRACE(value);
    const std::string text = std::to_string(value);
    EXPECT_EQ(decodeJson<Tarvik::UserType>(text), kinds[value]);
    EXPECT_EQ(encodeJson(kinds[value]), text);
  }
}

TEST(TarvikUserType, RejectsValuesOutsideTheList) {
  struct Case {
    std::string_view json;
    JsonErrorKind kind;
  };
  const Case cases[] = {
      {"5", JsonErrorKind::DataCorrupted},
      {"-1", JsonErrorKind::DataCorrupted},
      {R"("0")", JsonErrorKind::TypeMismatch},  // a text, even of a valid number
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    try {
      decodeJson<Tarvik::UserType>(c.json);
      ADD_FAILURE() << "read without error";
    } catch (const JsonError& e) {
      EXPECT_EQ(e.kind(), c.kind);
    }
  }
  EXPECT_EQ(Tarvik::userTypeFromValue(5), std::nullopt);
  EXPECT_EQ(Tarvik::userTypeFromValue(2), Tarvik::UserType::Vip);
}

TEST(TarvikUserType, MapsTheControllersKindsCaseForCase) {
  struct Case {
    UserType controller;
    Tarvik::UserType server;
  };
  const Case cases[] = {
      {UserType::Ordinary, Tarvik::UserType::Ordinary},
      {UserType::Disabled, Tarvik::UserType::Disabled},
      {UserType::Vip, Tarvik::UserType::Vip},
      {UserType::Cleaning, Tarvik::UserType::Cleaning},
      {UserType::Escort, Tarvik::UserType::Escort},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(userTypeText(c.controller));
    EXPECT_EQ(tarvikUserType(c.controller), c.server);
  }
}

TEST(TarvikUserType, DumpsAsItsCaseName) {
  EXPECT_EQ(dumpText(dumpNode(Tarvik::UserType::Cleaning)), "Tarvik.UserType.cleaning");
}

}  // namespace
}  // namespace drv
