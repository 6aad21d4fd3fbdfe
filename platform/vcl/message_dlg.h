// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The platform's modal message dialog. It is application-modal, centred on
// the screen, and runs the event loop while it is shown.
//
// Title and icon follow the kind: mtWarning "Warning", mtError "Error",
// mtInformation "Information", mtConfirmation "Confirm" with a question
// mark. The buttons appear in the order Yes, No, OK, Cancel, labelled
// "&Yes", "&No", "OK", "Cancel". The default button (Enter) is Yes, else OK;
// the cancel button (Escape, or closing the dialog) is Cancel, else No.

#include <functional>
#include <string>

class QMessageBox;

enum TMsgDlgType { mtWarning, mtError, mtInformation, mtConfirmation };

// A set of buttons: the values or-ed together.
enum TMsgDlgBtn : unsigned { mbYes = 1, mbNo = 2, mbOK = 4, mbCancel = 8 };
using TMsgDlgButtons = unsigned;

// The answer: which button closed the dialog.
enum TModalResult { mrNone = 0, mrOk = 1, mrCancel = 2, mrYes = 6, mrNo = 7 };

// Shows the dialog and returns the answer. helpContext is accepted for
// callers that pass one; there is no help system, so it is not used.
TModalResult MessageDlg(const std::string& message, TMsgDlgType type, TMsgDlgButtons buttons, int helpContext);

// For tests: called with the dialog once it is on screen (from inside its
// event loop), so that a test can read it and answer it the way a user
// would. An empty observer removes it. Returns the previous one.
using TMessageDlgObserver = std::function<void(QMessageBox& dialog)>;
TMessageDlgObserver SetMessageDlgObserver(TMessageDlgObserver observer);
