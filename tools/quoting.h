// Text from a model or a data file (block and variable names, file names) as quoted data
// in the languages sfsim writes for other programs, so that no name ever runs as code:
//  - gnuplot: single-quoted strings, where nothing is special but the quote itself (no
//    backquote command substitution, no macros, no escapes), joined with "'";
//  - Graphviz DOT: a double-quoted ID, and the text of an HTML-like label.
#pragma once

#include <string>
#include <string_view>

namespace sfsim::quoting {

// `text` as a gnuplot string expression: single-quoted pieces with each quote of the
// text joined on as "'" ('a'."'".'b' for a'b, since gnuplot misreads two '' in a row),
// control characters (which cannot stand in a line of a script) as spaces.
std::string Gnuplot(std::string_view text);

// `text` as a double-quoted DOT ID: backslashes and quotes escaped, so that Graphviz
// reads the characters themselves (no \N, \G or \l escapes); a line break becomes \n,
// other control characters spaces.
std::string Dot(std::string_view text);

// `text` as the text of a Graphviz HTML-like label: &, <, >, " and ' as entities, a
// backslash doubled (Graphviz reads \N, \G and \\ even there), control characters (line
// breaks included) as spaces.
std::string Html(std::string_view text);

}  // namespace sfsim::quoting
