// How the macro fuzzers make a macro's input streams out of fuzz bytes.
//
// An attribute's input is ARGUMENTS 0xFF ITEM: the byte 0xFF never occurs in
// UTF-8 text, so it cannot be part of either side; an input without it is an
// item with no arguments. A derive's input is all item.
//
// Within a side, the bytes 0xFE and 0xFD (no UTF-8 either) open and close an
// invisible group (Delimiter::None) around the tokens between them, as a
// declarative macro wraps each fragment that it passes on (`$t:ty`,
// `$e:expr`, ...): rustc hands a macro such groups, and its text never can.
// A 0xFD closes the innermost invisible group of its own delimited group, and
// is passed over when there is none; an invisible group still open where its
// delimited group (or the side) ends is closed there. Markers read as spaces,
// also where they fall inside a literal or a comment.
#ifndef KESTRELON_FUZZ_FUZZ_INPUT_H
#define KESTRELON_FUZZ_FUZZ_INPUT_H

#include <string>
#include <string_view>
#include <vector>

#include "hosts/standalone/dump.h"
#include "hosts/standalone/forest.h"
#include "hosts/standalone/host.h"
#include "library/lexer/lexer.h"
#include "library/tokens/token.h"

namespace kst::fuzz {

constexpr char kSeparator = '\xff';
constexpr char kOpenInvisible = '\xfe';
constexpr char kCloseInvisible = '\xfd';

// The tokens of one side as a stream of `host`, with its invisible groups;
// 0 when the side does not lex.
inline kst_handle parse_side(standalone::Host& host, std::string_view side) {
  std::string text(side);
  std::vector<uint32_t> markers;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == kOpenInvisible || text[i] == kCloseInvisible) {
      markers.push_back(static_cast<uint32_t>(i));
      text[i] = ' ';
    }
  }
  std::string error;
  kst_handle parsed = host.parse(text, error);
  if (parsed == 0 || markers.empty()) return parsed;

  // The parse's trees are regrouped along the lexer's tokens, which the
  // markers fall between: each token gives tree_count trees of the parse, a
  // delimited group one tree. A delimited group that holds a marker is made
  // anew around its regrouped contents, with its delimiter and span.
  List<lex::Token> tokens;
  lex::Error lex_error;
  lex::tokenize(text, tokens, lex_error);
  const kst_host* table = host.table();
  struct Frame {
    TokenStream built;
    Optional<Group> group;  // a delimited group, made anew; else none
    TreeRun parsed;         // a delimited group's (or the side's) trees as parsed
    size_t next;            // the next of them
    size_t list;            // the frame whose parsed trees the next token's are
  };
  std::vector<Frame> frames{
      {TokenStream::empty(table), none, TokenStream(table, parsed).trees(), 0, 0}};
  auto is_invisible = [&] { return frames.back().list != frames.size() - 1; };
  auto close = [&] {
    Frame done = frames.back();
    frames.pop_back();
    frames.back().built.push(
        done.group ? Group::make(done.group->delimiter(), done.built, done.group->span())
                   : Group::make(Delimiter::None, done.built));
  };

  size_t marker = 0;
  uint32_t read_to = 0;  // where the tokens taken so far end
  auto take_markers_before = [&](size_t offset) {
    for (; marker < markers.size() && markers[marker] < offset; ++marker) {
      if (markers[marker] < read_to) continue;  // inside a token
      if (side[markers[marker]] == kOpenInvisible) {
        frames.push_back(
            {TokenStream::empty(table), none, {table, nullptr, 0}, 0, frames.back().list});
      } else if (is_invisible()) {
        close();
      }
    }
  };
  for (size_t i = 0; i < tokens.size(); ++i) {
    const lex::Token& token = tokens[i];
    take_markers_before(token.begin);
    read_to = token.end;
    if (token.kind == lex::TokenKind::Close) {
      while (is_invisible()) close();
      close();
      continue;
    }
    Frame& from = frames[frames.back().list];
    if (token.kind == lex::TokenKind::Open) {
      Group group = *from.parsed[from.next++].as_group();
      const lex::Token& closing = tokens[token.match];
      if (marker < markers.size() && markers[marker] < closing.end) {
        frames.push_back(
            {TokenStream::empty(table), group, group.stream().trees(), 0, frames.size()});
      } else {
        frames.back().built.push(group);
        i = token.match;
        read_to = closing.end;
      }
      continue;
    }
    for (size_t k = 0; k < standalone::tree_count(token); ++k) {
      frames.back().built.push(from.parsed[from.next++]);
    }
  }
  take_markers_before(text.size());
  while (frames.size() > 1) close();
  return frames.front().built.handle();
}

// Traps unless parse_side builds the groups that fuzz_input.h describes, so
// that a target never fuzzes less than it seems to; a target runs this once.
inline void check_parse_side() {
  static constexpr std::string_view kCases[][2] = {
      {"a \xfe b \xfe c \xfd\xfd \xfe\xfd d",
       "ident a\ngroup none\n  ident b\n  group none\n    ident c\ngroup none\nident d\n"},
      {"f(\xfe 'a: x \xfd, [y]) \xfe",
       "ident f\ngroup ()\n  group none\n    punct ' joint\n"
       "    ident a\n    punct : alone\n    ident x\n"
       "  punct , alone\n  group []\n    ident y\ngroup none\n"},
      {"(\xfe x) \xfd y \"\xfe\"", "group ()\n  group none\n    ident x\nident y\nliteral \" \"\n"},
  };
  for (const auto& [side, dump] : kCases) {
    standalone::Host host;
    kst_handle stream = parse_side(host, side);
    if (stream == 0 || standalone::canonical_dump(host.table(), stream) != dump) __builtin_trap();
  }
}

}  // namespace kst::fuzz

#endif
