#include "library/macros/shared/template.h"

// A template of the test's own: holes filled by name whatever the order of
// the fill, a hole written twice filled twice; and pieces of its own.
KST_TEMPLATE(Call, "$function($argument, $argument)", function, argument)
KST_PIECES(Punctuation, "$comma , $lifetime 'a$unit ()", comma, lifetime, unit)

using kst::Hole;

#ifdef KST_TEMPLATE_MISUSE
// What must not compile, each case a build of this file with
// KST_TEMPLATE_MISUSE set, which CMake's tests expect to fail with the
// message that CMakeLists.txt names for it.
#if KST_TEMPLATE_MISUSE == 1  // a hole left out
void misuse(const kst::ParsedTemplates& parsed, kst::Tokens tokens) {
  parsed.fill<Call>(Hole<Call::function>{tokens});
}
#elif KST_TEMPLATE_MISUSE == 2  // a hole filled twice
void misuse(const kst::ParsedTemplates& parsed, kst::Tokens tokens) {
  parsed.fill<Call>(Hole<Call::function>{tokens}, Hole<Call::argument>{tokens},
                    Hole<Call::argument>{tokens});
}
#elif KST_TEMPLATE_MISUSE == 3  // a misspelt hole
void misuse(const kst::ParsedTemplates& parsed, kst::Tokens tokens) {
  parsed.fill<Call>(Hole<Call::function>{tokens}, Hole<Call::argumnet>{tokens});
}
#elif KST_TEMPLATE_MISUSE == 4  // another template's hole
KST_TEMPLATE(Other, "$argument", argument)
void misuse(const kst::ParsedTemplates& parsed, kst::Tokens tokens) {
  parsed.fill<Call>(Hole<Call::function>{tokens}, Hole<Other::argument>{tokens});
}
#elif KST_TEMPLATE_MISUSE == 5  // a hole in the text that is not declared
KST_TEMPLATE(Undeclared, "$function($argument)", function)
#elif KST_TEMPLATE_MISUSE == 6  // a declared hole that the text lacks
KST_TEMPLATE(Unmarked, "$function()", function, argument)
#endif
#else

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hosts/standalone/host.h"
#include "library/lexer/lexer.h"

namespace {

using kst::MarkSyntax;
using kst::Template;
using kst::lex::TokenKind;

// Every template of the library, declared as each macro declares them, each
// macro's in a namespace of its own, then listed: a template added to a
// macro's .def file is in the table below with no test of its own.
namespace main_macro {
#include "library/macros/main/main_templates.def"
}
namespace test_macro {
#include "library/macros/test/test_templates.def"
}
namespace capability_trait_macro {
#include "library/macros/capability_trait/capability_trait_templates.def"
}

struct Listed {
  const char* name;
  const Template* text;
};

#pragma push_macro("KST_TEMPLATE")
#pragma push_macro("KST_PIECES")
#undef KST_TEMPLATE
#undef KST_PIECES
#define KST_TEMPLATE(Name, ...) {#Name, &Name::text},
#define KST_PIECES(Name, ...) {#Name, &Name::text},
namespace main_macro {
const Listed kListed[] = {
#include "library/macros/main/main_templates.def"
};
}  // namespace main_macro
namespace test_macro {
const Listed kListed[] = {
#include "library/macros/test/test_templates.def"
};
}  // namespace test_macro
namespace capability_trait_macro {
const Listed kListed[] = {
#include "library/macros/capability_trait/capability_trait_templates.def"
};
}  // namespace capability_trait_macro
#pragma pop_macro("KST_TEMPLATE")
#pragma pop_macro("KST_PIECES")

std::vector<Listed> all_templates() {
  std::vector<Listed> all;
  for (const Listed& each : main_macro::kListed) all.push_back(each);
  for (const Listed& each : test_macro::kListed) all.push_back(each);
  for (const Listed& each : capability_trait_macro::kListed) all.push_back(each);
  return all;
}

// How many trees a host makes of a top-level token: a lifetime is a joint
// `'` and a name, a doc comment a `#` and its `[...]`.
size_t trees_of(const kst::lex::Token& token) {
  return token.kind == TokenKind::Lifetime || token.kind == TokenKind::DocComment ? 2 : 1;
}

// Each template's text, as the host gets it, lexes as its compile-time
// reading says: valid tokens, each hole a `$` alone where a tree may stand,
// the groups that hold holes and the groups inside each as its shape tells
// the host, and the pieces' trees where their names say.
TEST(Templates, LexAsTheyAreReadWhenCompiled) {
  for (const Listed& listed : all_templates()) {
    SCOPED_TRACE(listed.name);
    const Template& text = *listed.text;
    kst::Text host_text = text.host_text();
    kst::List<kst::lex::Token> tokens;
    kst::lex::Error error;
    ASSERT_TRUE(kst::lex::tokenize(host_text, tokens, error))
        << error.message.view() << " at " << kst::lex::line_column(host_text, error.offset).view();

    // The groups in the order they open, as the open ones, innermost last.
    std::vector<size_t> open;
    std::vector<bool> holed;
    std::vector<size_t> inside;
    size_t holes = 0;
    size_t top_level_trees = 0;
    for (size_t i = 0; i < tokens.size(); ++i) {
      const kst::lex::Token& token = tokens[i];
      kst::Text token_text = host_text.substr(token.begin, token.end - token.begin);
      if (open.empty()) top_level_trees += trees_of(token);
      if (token.kind == TokenKind::Open) {
        for (size_t outer : open) ++inside[outer];
        open.push_back(holed.size());
        holed.push_back(false);
        inside.push_back(0);
      } else if (token.kind == TokenKind::Close) {
        open.pop_back();
      } else if (token.kind == TokenKind::Punct && token_text.front() == MarkSyntax::kMarker) {
        ASSERT_EQ(text.marks(), Template::Marks::Holes) << "a `$` among pieces";
        ASSERT_FALSE(token.joint) << "a hole joint to the next token, at " << token.begin;
        ASSERT_FALSE(i > 0 && tokens[i - 1].kind == TokenKind::Punct && tokens[i - 1].joint)
            << "a hole joint to the punctuation before it, at " << token.begin;
        for (size_t outer : open) holed[outer] = true;
        ++holes;
      }
    }
    EXPECT_EQ(holes, text.holes());
    ASSERT_EQ(holed.size(), text.groups());
    for (size_t group = 0; group < holed.size(); ++group) {
      EXPECT_EQ(holed[group], group < 64 && ((text.holed() >> group) & 1) != 0) << group;
      EXPECT_EQ(inside[group], text.groups_inside(group)) << group;
    }
    if (text.marks() == Template::Marks::Pieces) {
      size_t last = text.names() - 1;
      EXPECT_EQ(top_level_trees, text.piece_start(last) + text.piece_size(last));
      for (size_t piece = 0; piece < text.names(); ++piece) {
        EXPECT_GT(text.piece_size(piece), 0u) << text.name(piece);
      }
    }
  }
}

// Holes filled on the standalone host, and pieces read.
TEST(Templates, FillEachHoleByItsName) {
  kst::standalone::Host host;
  std::string error;
  kst::TokenStream parts(host.table(), host.parse("f x", error));
  kst::TreeRun trees = parts.trees();
  kst::ParsedTemplates parsed(host.table(), {&Punctuation::text, &Call::text});
  kst::TokenStream filled =
      parsed.fill<Call>(Hole<Call::argument>{trees[1]}, Hole<Call::function>{trees[0]});
  EXPECT_EQ(std::string(filled.to_string()), "f(x, x)");

  auto pieces = parsed.pieces<Punctuation>();
  EXPECT_EQ(std::string(pieces.tree<Punctuation::comma>().to_string()), ",");
  EXPECT_EQ(pieces.run<Punctuation::lifetime>().size(), 2u);
  EXPECT_EQ(std::string(pieces.run<Punctuation::lifetime>().to_string()), "'a");
  EXPECT_EQ(std::string(pieces.tree<Punctuation::unit>().to_string()), "()");
}

}  // namespace

#endif
