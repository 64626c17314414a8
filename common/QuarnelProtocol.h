#pragma once
// What the server, quarnel, quarnellib and the tray controller agree on to
// find, start and ask quarnel. A query travels as a JSON document in a
// WM_COPYDATA to quarnel's endpoint window; quarnel accepts it at once and
// sends the answer document afterwards, in a WM_COPYDATA of its own, to the
// window that came with the query. A value changed on one side only breaks
// the exchange.

#include <cstdint>

// ---- the endpoint windows ------------------------------------------------------

// Title of quarnel's endpoint window, by which every client finds it.
inline constexpr char RPC_SERVER_NAME[] = "QX_Quarnel_RPC_Server";
// Window class of every endpoint window, on both sides.
inline constexpr char RPC_WINDOW_CLASS[] = "TPUtilWindow";
// dwData of every WM_COPYDATA of the exchange; any other is not part of it.
constexpr std::uintptr_t RPC_DATA_TAG = 0x00FF99FF;
// How long a side waits, in milliseconds, for the other to accept one
// WM_COPYDATA (the send blocks the sending thread).
constexpr unsigned RPC_SEND_TIMEOUT = 1000;

// ---- the query document ----------------------------------------------------------

// Its "cmd": the one command, a query.
inline constexpr char RPC_QUERY_CMD[] = "cmd";
constexpr std::int32_t RPC_CMD_QUERY = 69633;
// The search text (words separated by blanks, double quotes group) and the
// name filter.
inline constexpr char RPC_QUERY_TEXT[] = "QueryStr";
inline constexpr char RPC_QUERY_FILTER[] = "QueryFilter";
// Folders searched and folders left out, ";"-separated.
inline constexpr char RPC_QUERY_DIRS[] = "QueryDir";
inline constexpr char RPC_QUERY_EXCLUDE_DIRS[] = "ExcludeDir";
// The page: the first match's place and the number of matches.
inline constexpr char RPC_QUERY_FROM[] = "QueryFrom";
inline constexpr char RPC_QUERY_COUNT[] = "QueryCount";
// Switches.
inline constexpr char RPC_QUERY_ANY_WORD[] = "SpaceOr";
inline constexpr char RPC_QUERY_WHOLE_WORDS[] = "WholeWords";
inline constexpr char RPC_QUERY_CASE_SENSITIVE[] = "CaseSensitive";
inline constexpr char RPC_QUERY_INCLUDE_DIRS[] = "IncludeDir";
inline constexpr char RPC_QUERY_INCLUDE_FILES[] = "IncludeFiles";
inline constexpr char RPC_QUERY_SKIP_HIDDEN[] = "SkipHidden";
// "name", "size" or "date"; without it quarnel keeps its index order.
inline constexpr char RPC_QUERY_SORT_BY[] = "SortBy";
// true: the words are searched inside the documents instead of their names.
inline constexpr char RPC_QUERY_CONTENT[] = "Content";

// ---- the answer document -----------------------------------------------------------

// The array of the page's matches, and the number of every match.
inline constexpr char RPC_ANSWER_RESULTS[] = "results";
inline constexpr char RPC_ANSWER_COUNT[] = "count";
// Of each match: its full path, and true for a folder.
inline constexpr char RPC_ANSWER_FILE_NAME[] = "FileName";
inline constexpr char RPC_ANSWER_IS_FOLDER[] = "IsFolder";
// Why a query could not be run.
inline constexpr char RPC_ANSWER_ERROR[] = "error";
// true when the words were searched inside the documents (an application that
// does not know RPC_QUERY_CONTENT answers a name search without it); each
// match then has the text around its best match and where the matched words
// are in it: [[start, length], ...] in UTF-16 code units of the snippet.
inline constexpr char RPC_ANSWER_CONTENT[] = "Content";
inline constexpr char RPC_ANSWER_SNIPPET[] = "Snippet";
inline constexpr char RPC_ANSWER_MARKS[] = "Marks";

// ---- installing and starting quarnel ---------------------------------------------

// The program's name, without any file name extension.
inline constexpr char QUARNEL_PROGRAM[] = "quarnel";
// Registry key (of the current user) and value where quarnel records its
// folder, for the programs that do not find it beside themselves.
inline constexpr char QUARNEL_REGISTRY_KEY[] = "Software\\Orvik\\Quarnel";
inline constexpr char QUARNEL_INSTALL_PATH_VALUE[] = "InstallPath";
// The option a started quarnel gets: it runs in the background.
inline constexpr char QUARNEL_TRAY_OPTION[] = "-tray";
// quarnellib's CheckRequirement when quarnel is not installed.
constexpr int QUARNEL_NOT_INSTALLED = 9;
