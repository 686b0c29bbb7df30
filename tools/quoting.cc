#include "tools/quoting.h"

namespace sfsim::quoting {
namespace {

bool IsControl(char ch) {
  return static_cast<unsigned char>(ch) < 0x20 || ch == 0x7f;
}

}  // namespace

std::string Gnuplot(std::string_view text) {
  std::string out = "'";
  for (char ch : text) {
    if (ch == '\'') {
      // gnuplot misreads '' twice in a row: a quote is joined on as "'" instead.
      out += "'.\"'\".'";
    } else {
      out += IsControl(ch) ? ' ' : ch;
    }
  }
  return out + "'";
}

std::string Dot(std::string_view text) {
  std::string out = "\"";
  for (char ch : text) {
    if (ch == '"' || ch == '\\') {
      out += '\\';
      out += ch;
    } else if (ch == '\n') {
      out += "\\n";
    } else {
      out += IsControl(ch) ? ' ' : ch;
    }
  }
  return out + "\"";
}

std::string Html(std::string_view text) {
  std::string out;
  for (char ch : text) {
    switch (ch) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      case '\\':  // Graphviz reads \N, \G and \\ even in HTML-like labels
        out += "\\\\";
        break;
      default:
        out += IsControl(ch) ? ' ' : ch;
    }
  }
  return out;
}

}  // namespace sfsim::quoting
