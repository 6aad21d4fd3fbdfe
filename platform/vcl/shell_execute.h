// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The desktop's document opener: opens a web address or a local file with
// the handler that the desktop has for it (the desktop's URL handler, never
// a shell command line). Returns a value above 32 when the handler took it;
// otherwise one of the error values below, after a line on stderr.
//
//   operation   "open" (or null); anything else is refused
//   file        an address with a scheme ("https://...", "mailto:...") or a
//               local file; a relative file is looked up in directory, or in
//               the current working directory when directory is null or empty
//   parameters  must be null or empty: documents take none
//   showCmd     how the handler's window should show; the desktop decides
//
// owner is the window on whose behalf the call is made; it is not used.

#include <QUrl>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

class QWidget;

inline constexpr std::intptr_t SE_OPENED = 42;
inline constexpr std::intptr_t ERROR_FILE_NOT_FOUND = 2;
inline constexpr std::intptr_t SE_ERR_NOASSOC = 31;  // no handler, or it refused
inline constexpr int SW_SHOWNORMAL = 1;

std::intptr_t ShellExecuteA(QWidget* owner, const char* operation, const char* file, const char* parameters,
                            const char* directory, int showCmd);

// One call as the opener received it, with what it resolved the file to.
struct TShellExecuteCall {
  QWidget* owner = nullptr;
  std::optional<std::string> operation;  // nullopt for a null pointer
  std::optional<std::string> file;
  std::optional<std::string> parameters;
  std::optional<std::string> directory;
  int showCmd = 0;
  QUrl target;  // the address handed to the desktop
};

// For tests: stands in for the desktop's handler. Gets every call that got
// as far as the handler; returns whether the handler took it. An empty hook
// puts the desktop's handler back. Returns the previous hook.
using TShellOpenHook = std::function<bool(const TShellExecuteCall& call)>;
TShellOpenHook SetShellOpenHook(TShellOpenHook hook);

// Where a file argument leads: an address with a scheme as it is, a local
// file as a file address, relative ones resolved against directory (or the
// current working directory). An empty URL for an empty file.
QUrl ResolveShellTarget(const std::string& file, const std::string& directory);
