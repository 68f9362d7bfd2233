// The one table of games that the programs print (qxmain games --table, qxtool scan, qxtool
// install-demo): the same columns in the same words, one row a game.
//
//   id     name                 installed  version    path                                  found by, or why not installed
//   101    Star Saga            yes        2.4.1      D:\Games\StarSaga                     saved install path
//   104    Moon Gate            no         -          -                                     not installed: no installed version
//
// "found by" is FoundByText of GameSearchStrategy; a column without a value shows "-". A program
// may add columns of its own after the last one.
#pragma once

#include <string>

namespace qxpeer {

struct GameTableRow {
  unsigned int id = 0;
  std::string name;
  bool installed = false;
  std::string version;
  std::string path;
  std::string found_by;  // when installed
  std::string why_not;   // when not installed ("" when no candidate was found anywhere)
};

// The header line; |extra| is appended (after a blank) when not empty.
void PrintGameTableHeader(const std::string& extra = std::string());
void PrintGameTableRow(const GameTableRow& row, const std::string& extra = std::string());

}  // namespace qxpeer
