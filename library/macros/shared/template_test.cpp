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
  const char* source;  // the text as written
};

#pragma push_macro("KST_TEMPLATE")
#pragma push_macro("KST_PIECES")
#undef KST_TEMPLATE
#undef KST_PIECES
#define KST_TEMPLATE(Name, source, ...) {#Name, &Name::text, source},
#define KST_PIECES(Name, source, ...) {#Name, &Name::text, source},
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

// `text` lexed; each token as its kind, its text (any mark a `$`) and whether
// it is joint, one per line.
std::string lexed(kst::Text text) {
  kst::List<kst::lex::Token> tokens;
  kst::lex::Error error;
  if (!kst::lex::tokenize(text, tokens, error)) {
    ADD_FAILURE() << error.message.view() << " at "
                  << kst::lex::line_column(text, error.offset).view() << " of "
                  << std::string(text);
    return "";
  }
  std::string out;
  for (const kst::lex::Token& token : tokens) {
    kst::Text token_text = text.substr(token.begin, token.end - token.begin);
    bool mark = token.kind == TokenKind::Punct && token_text.front() == MarkSyntax::kMarker;
    out += std::to_string(static_cast<int>(token.kind)) + " " +
           (mark ? std::string(1, MarkSyntax::kMarker) : std::string(token_text)) +
           (token.joint ? " joint\n" : "\n");
  }
  return out;
}

// `source` with each mark's name left out.
std::string without_names(const char* source) {
  std::string out;
  for (const char* c = source; *c != '\0'; ++c) {
    out += *c;
    if (*c != MarkSyntax::kMarker) continue;
    while (MarkSyntax::is_name_char(c[1])) ++c;
    out += ' ';
  }
  return out;
}

// Each template's text, as the host gets it, lexes as its compile-time
// reading says: its parts one tree each, and its steps, each parsed step or
// run the next part, make the tokens of the template's own text, each hole a `$`
// alone where a tree may stand; the pieces' trees are where their names say.
TEST(Templates, MakeTheTokensOfTheirText) {
  for (const Listed& listed : all_templates()) {
    SCOPED_TRACE(listed.name);
    const Template& text = *listed.text;
    kst::Text host_text = text.host_text();
    kst::List<kst::lex::Token> tokens;
    kst::lex::Error error;
    ASSERT_TRUE(kst::lex::tokenize(host_text, tokens, error))
        << error.message.view() << " at " << kst::lex::line_column(host_text, error.offset).view();
    // The top-level trees, and the text of each top-level token.
    size_t trees = 0;
    std::vector<kst::Text> parts;
    for (size_t i = 0; i < tokens.size(); ++i) {
      size_t last = tokens[i].kind == TokenKind::Open ? tokens[i].match : i;
      parts.push_back(host_text.substr(tokens[i].begin, tokens[last].end - tokens[i].begin));
      trees += trees_of(tokens[i]);
      i = last;
    }
    EXPECT_EQ(trees, text.parsed_count());

    if (text.marks() == Template::Marks::Pieces) {
      EXPECT_EQ(text.step_count(), 0u);
      size_t last = text.names() - 1;
      EXPECT_EQ(trees, text.piece_start(last) + text.piece_size(last));
      for (size_t piece = 0; piece < text.names(); ++piece) {
        EXPECT_GT(text.piece_size(piece), 0u) << text.name(piece);
      }
      continue;
    }

    std::string made;
    std::vector<char> closing;
    size_t next_part = 0;
    size_t holes = 0;
    for (size_t i = 0; i < text.step_count(); ++i) {
      const kst_step& step = text.step(i);
      switch (step.kind) {
        case KST_STEP_IDENT:
          made += std::string(step.text.ptr, step.text.len) + " ";
          break;
        case KST_STEP_PUNCT:
          made += static_cast<char>(step.value);
          if (step.spacing == KST_ALONE) made += " ";
          break;
        case KST_STEP_PARSED:
          ASSERT_LT(next_part, parts.size());
          made += std::string(parts[next_part++]) + " ";
          break;
        case KST_STEP_RUN: {
          // A run is parsed as a parenthesized group, and stands for its contents.
          ASSERT_LT(next_part, parts.size());
          kst::Text run = parts[next_part++];
          ASSERT_TRUE(run.size() >= 2 && run[0] == '(' && run[run.size() - 1] == ')')
              << std::string(run);
          made += std::string(run.substr(1, run.size() - 2)) + " ";
          break;
        }
        case KST_STEP_HOLE:
          made += "$ ";
          ++holes;
          break;
        case KST_STEP_OPEN: {
          const char* pair = step.value == KST_PARENTHESIS ? "()"
                             : step.value == KST_BRACKET   ? "[]"
                                                           : "{}";
          made += pair[0];
          closing.push_back(pair[1]);
          break;
        }
        case KST_STEP_CLOSE:
          ASSERT_FALSE(closing.empty());
          made += std::string(1, closing.back()) + " ";
          closing.pop_back();
          break;
        default:
          FAIL() << "step " << i << " of kind " << step.kind;
      }
    }
    EXPECT_TRUE(closing.empty());
    EXPECT_EQ(next_part, parts.size());
    EXPECT_EQ(holes, text.holes());
    EXPECT_EQ(lexed(made), lexed(without_names(listed.source))) << made;
  }
}

// A hole is a `$` alone wherever it stands: never joint to the punctuation
// around it.
TEST(Templates, HolesStandAlone) {
  for (const Listed& listed : all_templates()) {
    SCOPED_TRACE(listed.name);
    if (listed.text->marks() != Template::Marks::Holes) continue;
    std::string text = without_names(listed.source);
    kst::List<kst::lex::Token> tokens;
    kst::lex::Error error;
    ASSERT_TRUE(kst::lex::tokenize(text, tokens, error)) << error.message.view();
    for (size_t i = 0; i < tokens.size(); ++i) {
      const kst::lex::Token& token = tokens[i];
      if (token.kind != TokenKind::Punct || text[token.begin] != MarkSyntax::kMarker) continue;
      EXPECT_FALSE(token.joint) << "a hole joint to the next token, at " << token.begin;
      EXPECT_FALSE(i > 0 && tokens[i - 1].kind == TokenKind::Punct && tokens[i - 1].joint)
          << "a hole joint to the punctuation before it, at " << token.begin;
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
