/*
 * Checks the parser that turns the text of a form resource into a tree of objects, each with its
 * properties and children. Values are parsed by their written form alone, and the accessors such
 * as AsInteger decide later whether the kind suits the caller. Both stages raise EReadError with
 * the file name given to the parser and the line at fault, so the tests compare whole messages.
 */
#include <gtest/gtest.h>

#include <string>

#include "app/classlib/form_resource.h"

namespace {

using vcl::TResourceIdentifier;
using vcl::TResourceSet;

// The text also mixes line endings, leaves a blank line, doubles a quote inside a string and
// writes one "end" in capitals, all of which the parser must accept.
TEST(ParseFormResource, ReadsObjectsPropertiesAndEveryKindOfValue) {
  const QString text = QStringLiteral(
      "object Form1: TForm1\r\n"
      "  Left = -393\n"
      "  Caption = 'It''s ＭＳ Ｐゴシック'\n"
      "\n"
      "  BorderIcons = [biSystemMenu, biHelp]\n"
      "  Font.Style = []\n"
      "  OnCreate = FormCreate\n"
      "  object Panel: TPanel\n"
      "    object Inner: TButton\n"
      "    END\n"
      "  end\n"
      "  object Other: TImage\n"
      "  end\n"
      "end\n");
  const vcl::TResourceObject form = vcl::ParseFormResource(text, "test.dfm");

  EXPECT_EQ(form.Name, "Form1");
  EXPECT_EQ(form.ClassName, "TForm1");
  ASSERT_EQ(form.Properties.size(), 5u);
  EXPECT_EQ(form.Properties[0].Name, "Left");
  EXPECT_EQ(form.Properties[0].Value, vcl::TResourceValue(std::int64_t{-393}));
  EXPECT_EQ(form.Properties[1].Value,
            vcl::TResourceValue(QString::fromUtf8("It's ＭＳ Ｐゴシック")));
  EXPECT_EQ(form.Properties[2].Value,
            vcl::TResourceValue(TResourceSet{{"biSystemMenu", "biHelp"}}));
  EXPECT_EQ(form.Properties[2].Line, 5);
  EXPECT_EQ(form.Properties[3].Name, "Font.Style");
  EXPECT_EQ(form.Properties[3].Value, vcl::TResourceValue(TResourceSet{}));
  EXPECT_EQ(form.Properties[4].Value, vcl::TResourceValue(TResourceIdentifier{"FormCreate"}));

  ASSERT_EQ(form.Children.size(), 2u);
  EXPECT_EQ(form.Children[0].Name, "Panel");
  EXPECT_EQ(form.Children[0].Line, 8);
  ASSERT_EQ(form.Children[0].Children.size(), 1u);
  EXPECT_EQ(form.Children[0].Children[0].ClassName, "TButton");
  EXPECT_EQ(form.Children[1].Name, "Other");
}

TEST(ParseFormResource, ValueAccessorsNameTheLineOfAWrongKind) {
  const vcl::TResourceObject form = vcl::ParseFormResource(
      "object F: TForm\n  Left = 'x'\n  Top = 2147483648\n  Scaled = Maybe\nend", "f.dfm");
  // The inner try checks the message and then rethrows, so that EXPECT_THROW still sees the
  // exception and fails if none came.
  EXPECT_THROW(
      {
        try {
          (void)form.Properties[0].AsInteger();
        } catch (const vcl::EReadError& e) {
          EXPECT_STREQ(e.what(), "f.dfm, line 2: Left needs an integer");
          throw;
        }
      },
      vcl::EReadError);
  // 2147483648 is one more than a 32-bit signed integer holds. It parses, because values are kept
  // in 64 bits, and only the accessor refuses it.
  EXPECT_THROW((void)form.Properties[1].AsInteger(), vcl::EReadError);
  // Maybe parses as an identifier, but it is no boolean.
  EXPECT_THROW((void)form.Properties[2].AsBoolean(), vcl::EReadError);
  EXPECT_THROW((void)form.Properties[0].AsSet(), vcl::EReadError);
}

TEST(ParseFormResource, MalformedTextRaisesNamingTheLine) {
  struct Row {
    const char* name;
    const char* text;
    const char* message;
  };
  const Row rows[] = {
      {"no equals sign", "object F: TForm\n  Left 3\nend", "f.dfm, line 2: expected \"=\""},
      {"no value", "object F: TForm\n  Left =\nend", "f.dfm, line 2: expected a value"},
      {"string not closed", "object F: TForm\n  Caption = 'abc\nend",
       "f.dfm, line 2: string not closed"},
      {"trailing text", "object F: TForm\n  Left = 3 4\nend", "f.dfm, line 2: unexpected \"4\""},
      {"set not closed", "object F: TForm\n  Font.Style = [fsBold\nend",
       "f.dfm, line 2: expected \"]\""},
      {"sign without digits", "object F: TForm\n  Left = -\nend", "f.dfm, line 2: expected digits"},
      {"huge integer", "object F: TForm\n  Left = 99999999999999999999\nend",
       "f.dfm, line 2: integer out of range"},
      {"no colon", "object F TForm\nend", "f.dfm, line 1: expected \":\""},
      {"no end", "object F: TForm\n  object B: TButton\n  end\n",
       "f.dfm, line 1: object F has no \"end\""},
      {"text after the end", "object F: TForm\nend\nobject G: TForm\nend",
       "f.dfm, line 3: text after the last \"end\""},
      {"not an object", "Left = 3", "f.dfm, line 1: expected \"object\""},
      {"empty", "\n\n", "f.dfm, line 3: no object in the resource"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    try {
      (void)vcl::ParseFormResource(QString::fromUtf8(row.text), "f.dfm");
      // Reached only when parsing succeeds; without it a row that raised nothing would pass.
      ADD_FAILURE() << "no exception";
    } catch (const vcl::EReadError& e) {
      EXPECT_STREQ(e.what(), row.message);
    }
  }
}

}  // namespace
