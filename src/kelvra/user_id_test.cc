#include "kelvra/user_id.h"

#include <gtest/gtest.h>

#include "json/json_reader.h"
#include "json/json_writer.h"
#include "kelvra/user_type.h"

namespace drv {
namespace {

TEST(UserId, NormalizesToTheServersId) {
  struct Case {
    std::string_view in, out;
  };
  const Case cases[] = {
      {"12", "18"},                                        // read in base 16
      {"1a", "26"},                                        // lower-case digit
      {"cafe", "51966"},                                   // a word of base-16 digits
      {"+ff", "255"},                                      // a leading plus sign
      {"-0", "0"},                                         // minus followed by zeros only
      {"0000000000000000000012", "18"},                    // leading zeros never overflow
      {"FFFFFFFFFFFFFFFF", "18446744073709551615"},        // largest base-16 value
      {"98765432109876543", "98765432109876543"},          // too large in base 16, fits base 10
      {"18446744073709551616", "9184467440737095516169"},  // fits neither: kept whole
      {"", "9000000009"},                                  // empty: no number at all
      {"-1", "9000000-19"},                                // negative fails both readings
      {"0x1A", "900000x1A9"},                              // x is no digit
      {"guest", "9000guest9"},                             // padded to 8 characters
      {"abcdefgh", "9abcdefgh9"},                          // 8 characters: nothing added
      {" 12", "900000 129"},                               // blanks are not skipped
      {"+", "90000000+9"},                                 // a sign alone
      {"-", "90000000-9"},
      {"1234567890", "78187493520"},             // ten decimal digits read in base 16
      {"ghijklm", "90ghijklm9"},                 // seven letters beyond f
      {"ghijklmn", "9ghijklmn9"},                // eight such letters
      {"e\xcc\x81tudes", "900e\xcc\x81tudes9"},  // e + combining accent counts once
      {"\xc3\xa9",
       "90000000\xc3\xa9"
       "9"},  // a non-ASCII letter is no digit
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(normalizedTarvikUserId(c.in), c.out);
  }
}

TEST(UserId, LeftPaddedCountsCharactersAsReadersSeeThem) {
  EXPECT_EQ(leftPadded("ab", 4, U'0'), "00ab");
  EXPECT_EQ(leftPadded("abcde", 4, U'0'), "abcde");
  EXPECT_EQ(leftPadded("\xf0\x9f\x87\xab\xf0\x9f\x87\xb7", 3, U'0'),  // one flag, two code points
            "00\xf0\x9f\x87\xab\xf0\x9f\x87\xb7");
  EXPECT_EQ(leftPadded("x", 3, U'\u00e9'), "\xc3\xa9\xc3\xa9x");  // a pad beyond ASCII
}

TEST(UserId, DefaultIsTenDigits) {
  const std::string& id = defaultTarvikUserId();
  EXPECT_EQ(id.size(), 10U);
  EXPECT_EQ(id.find_first_not_of("0123456789"), std::string::npos);
  EXPECT_EQ(&id, &defaultTarvikUserId());  // set up once
}

TEST(UserType, ConvertsItsTextsExactly) {
  EXPECT_EQ(userTypeFromText("ORDINARY"), UserType::Ordinary);
  EXPECT_EQ(userTypeFromText("ESCORT"), UserType::Escort);
  EXPECT_EQ(userTypeFromText("ordinary"), std::nullopt);
  EXPECT_EQ(userTypeFromText("VIP "), std::nullopt);
  for (const auto type : {UserType::Ordinary, UserType::Disabled, UserType::Vip, UserType::Cleaning,
                          UserType::Escort}) {
    EXPECT_EQ(userTypeFromText(userTypeText(type)), type);
    EXPECT_EQ(decodeJson<UserType>(encodeJson(type)), type);
  }
  try {
    decodeJson<UserType>("1");
    ADD_FAILURE() << "decoded";
  } catch (const JsonError& e) {
    EXPECT_EQ(e.kind(), JsonErrorKind::TypeMismatch);
  }
}

}  // namespace
}  // namespace drv
