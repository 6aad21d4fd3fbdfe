// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/vcl/shell_execute.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <iostream>
#include <utility>

namespace {

// Turns a file argument into a URL and passes it to the desktop, or to a hook when one is set.
// ShellExecuteA copies its arguments into a call record, then checks the operation, the
// parameters, the target and, for a local file, its existence. A failed check leaves through
// Refuse with a line on stderr, so the handler sees only calls that passed them all. The hook is
// one function-local static that ShellExecuteA reads and SetShellOpenHook replaces.
TShellOpenHook& Hook() {
  static TShellOpenHook hook;
  return hook;
}

// Keeps a null pointer apart from an empty text; building a std::string from null would be
// undefined.
std::optional<std::string> Argument(const char* text) {
  if (text == nullptr) return std::nullopt;
  return std::string(text);
}

// A scheme of two or more characters followed by a colon, so that a file
// name like "a:b" or a drive-letter-like "c:" is not taken for an address.
bool HasScheme(const QString& file) {
  static const QRegularExpression scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]+:"));
  return scheme.match(file).hasMatch();
}

std::intptr_t Refuse(const std::string& what, const std::string& why, std::intptr_t result) {
  std::cerr << QCoreApplication::applicationName().toStdString() << ": cannot open " << what << ": " << why << '\n';
  return result;
}

}  // namespace

QUrl ResolveShellTarget(const std::string& file, const std::string& directory) {
  const QString name = QString::fromStdString(file);
  if (name.isEmpty()) return {};
  // Strict parsing makes an address with a forbidden character invalid instead of repairing it,
  // and ShellExecuteA then refuses it.
  if (HasScheme(name)) return {name, QUrl::StrictMode};
  const QDir base(directory.empty() ? QDir::currentPath() : QString::fromStdString(directory));
  // An absolute name ignores the base. cleanPath folds the dots: "../manual.html" in "/tmp/docs"
  // becomes "/tmp/manual.html".
  return QUrl::fromLocalFile(QDir::cleanPath(base.absoluteFilePath(name)));
}

std::intptr_t ShellExecuteA(QWidget* owner, const char* operation, const char* file, const char* parameters,
                            const char* directory, int showCmd) {
  TShellExecuteCall call{owner, Argument(operation), Argument(file), Argument(parameters), Argument(directory), showCmd,
                         {}};
  const std::string name = call.file.value_or("");
  if (call.operation && !call.operation->empty() && *call.operation != "open") {
    return Refuse(name, R"(the only operation is "open", not ")" + *call.operation + "\"", SE_ERR_NOASSOC);
  }
  if (call.parameters && !call.parameters->empty()) {
    return Refuse(name, "a document takes no parameters", SE_ERR_NOASSOC);
  }
  call.target = ResolveShellTarget(name, call.directory.value_or(""));
  if (!call.target.isValid() || call.target.isEmpty()) {
    return Refuse(name, "not a file name or web address", ERROR_FILE_NOT_FOUND);
  }
  if (call.target.isLocalFile() && !QFileInfo::exists(call.target.toLocalFile())) {
    return Refuse(name, "no such file: " + call.target.toLocalFile().toStdString(), ERROR_FILE_NOT_FOUND);
  }
  // The desktop gets only the target; the owner and showCmd reach just the hook.
  const bool opened = Hook() ? Hook()(call) : QDesktopServices::openUrl(call.target);
  if (!opened) return Refuse(name, "the desktop has no handler for it, or the handler failed", SE_ERR_NOASSOC);
  return SE_OPENED;
}

TShellOpenHook SetShellOpenHook(TShellOpenHook hook) { return std::exchange(Hook(), std::move(hook)); }
