// The feedback mail, its Windows part: the SMTP exchange over a byte device
// and the mail dialog (email.h).
#include <windows.h>

#include "setup/email.h"

#include <string.h>

#include "merrow/base/arvex.h"
#include "merrow/base/winseams.h"
#include "merrow/devices/tcpio.h"
#include "merrow/window/datadialogs_win32.h"

namespace {

const char *TextOf(const STRING &s) { return s.Buffer ? s.Buffer : ""; }

// The texts of the send button, "|"-separated: prompt title, prompt,
// sending, sent, error prefix, error message ($error), close button.
const char kSendTextsEnglish[] =
    "Internet Connection|Please press OK when an Internet connection is available|Sending mail ...|Your mail has "
    "been sent. Thank you!|Error: |An error occurred ($error)!\r\rPlease try the send button again or use fax/mail "
    "or your own email program to send the text.|Done";
const char kSendTextsGerman[] =
    "Internet Verbindung|Bitte klicken Sie auf OK, wenn Sie eine Internetverbindung hergestellt haben.|Sende eMail "
    "...|Die eMail wurde verschickt. Vielen Dank!|Fehler: |Es ist ein Fehler aufgetreten ($error).\r\rBitte "
    "versuchen Sie es noch einmal oder schicken Sie den Text per Post, Fax oder mit Ihrem eigenen eMail Programm.|"
    "Fertig";

// Lines of a reply are read into buffers of this size.
const int kLineSize = 1024;

// One SMTP conversation on a connected device: each command's reply is read
// to its last line, so a reply of several lines never stands in for the
// next one.
class CONVERSATION {
public:
    explicit CONVERSATION(BASEIO *device) : Device(device) { Line[0] = 0; }

    // The reply whose first line is in Line, read to its last line: each
    // continuation line within EMAIL_CONTINUATIONTIMEOUT. One that does not
    // come ends the reply with an empty last line when lenient, else it is
    // a failure.
    BOOL ReadRest(BOOL lenient) {
        Reply.Reset();
        while (Reply.AddLine(Line)) {
            if (!TCP::ReadLine(Device, Line, kLineSize, EMAIL_CONTINUATIONTIMEOUT)) {
                Line[0] = 0;
                if (lenient) {
                    Reply.EndEmpty();
                    return TRUE;
                }
                Failure = STRING(EMAIL_TIMEOUTTEXT);
                return FALSE;
            }
        }
        return TRUE;
    }

    // Reads a whole reply, the first line within timeout.
    BOOL ReadReply(int timeout) {
        Line[0] = 0;
        if (!TCP::ReadLine(Device, Line, kLineSize, timeout)) {
            ReadFailed();
            return FALSE;
        }
        return ReadRest(FALSE);
    }

    // Writes the command and reads its whole reply.
    BOOL Command(const STRING &command, int timeout, int secret = 0, BOOL lenient = FALSE) {
        Line[0] = 0;
        if (!TCP::WriteCmd(Device, TextOf(command), Line, kLineSize, timeout, secret)) {
            ReadFailed();
            return FALSE;
        }
        return ReadRest(lenient);
    }

    // The text that explains the failure: the last reply line, else why
    // the device failed, else the time-out.
    STRING ErrorText() const {
        if (Failure.NotEmpty())
            return Failure;
        return STRING(Line);
    }

    BASEIO *Device;
    SMTPREPLY Reply;
    char Line[kLineSize];
    STRING Failure;

private:
    void ReadFailed() {
        if (Line[0])
            return;   // a partial line: the server's text explains more
        if (Device->DevIsConnected()) {
            Failure = STRING(EMAIL_TIMEOUTTEXT);
        } else {
            STRING text;
            Device->GetInfo(&text, "LASTERRORSTRING");
            Failure = text.NotEmpty() ? text : STRING(EMAIL_TIMEOUTTEXT);
        }
    }
};

void CopyOut(const STRING &text, char *buffer, int size) {
    if (buffer && size > 0)
        text.CopyTo(buffer, size);
}

} // namespace

// ---- sending --------------------------------------------------------------------------------

int EMAIL::SendMail(const char *message, char *error, int size, int timeout) {
    CopyOut(STRING(""), error, size);
    BASEIO *device = pDevice;
    int own = device == NULL;
    if (own)
        device = new TCPIPIO("", "", "");

    STRING destination = SMTP::OneLine(SmtpHost);
    destination.Trim('B', " \t");
    destination.Append(":smtp");
    if (!device->MakeCall(TextOf(destination))) {
        STRING text;
        device->GetInfo(&text, "LASTERRORSTRING");
        LogitPrint("EMAIL::SendMail error: %s\n", TextOf(text));
        CopyOut(text, error, size);
        if (own)
            delete device;
        return 0;
    }

    int result = 0;
    CONVERSATION smtp(device);
    if (!own && pConnectHook) {
        char hooktext[256];
        memset(hooktext, 0, sizeof(hooktext));
        if (!pConnectHook(device, hooktext, (int)sizeof(hooktext))) {
            LogitPrint("EMAIL::SendMail connect hook refused: %s\n", hooktext);
            smtp.Failure = STRING(hooktext);
            goto done;
        }
    }

    {
        // The greeting; a server that does not offer its service says so here.
        if (!smtp.ReadReply(timeout))
            goto done;
        if (!smtp.Reply.CodeIn(200, 299))
            goto done;

        STRING name = GreetingName();
        if (!smtp.Command(STRING("EHLO ") + name, timeout, 0, TRUE))
            goto done;
        int offerslogin = smtp.Reply.OffersLogin();
        int offerscram = smtp.Reply.OffersCramMd5();
        if (!smtp.Reply.CodeIn(200, 299)) {
            // No extended greeting: HELO, whose code is not examined.
            if (!smtp.Command(STRING("HELO ") + name, timeout))
                goto done;
        }

        if (SmtpUser.NotEmpty() && SmtpPassword.NotEmpty()) {
            if (offerscram && UseCramMd5) {
                if (!smtp.Command(STRING("AUTH CRAM-MD5"), timeout) || !smtp.Reply.CodeIn(334, 334))
                    goto done;
                STRING challenge = SMTP::CramChallenge(smtp.Reply.Last.Buffer);
                if (!smtp.Command(SMTP::CramAnswer(SmtpUser, SmtpPassword, challenge), timeout) ||
                    !smtp.Reply.CodeIn(200, 299))
                    goto done;
            } else if (offerslogin) {
                if (!smtp.Command(STRING("AUTH LOGIN"), timeout) || !smtp.Reply.CodeIn(334, 334))
                    goto done;
                if (!smtp.Command(SmtpUser.ToBase64(), timeout) || !smtp.Reply.CodeIn(334, 334))
                    goto done;
                if (!smtp.Command(SmtpPassword.ToBase64(), timeout, 1) || !smtp.Reply.CodeIn(200, 299))
                    goto done;
            }
        }

        STRING from("MAIL FROM:<");
        if (!IsAnonymous())
            from.AppendString(SMTP::OneLine(Sender));
        from.Append(">");
        if (!smtp.Command(from, timeout) || !smtp.Reply.CodeIn(200, 299))
            goto done;

        for (int i = 0; i < Receivers.GetItemCount(); i++) {
            STRING to("RCPT TO:<");
            to.AppendString(SMTP::OneLine(*Receivers.GetItem(i)));
            to.Append(">");
            if (!smtp.Command(to, timeout))
                goto done;
        }
        if (!smtp.Reply.CodeIn(200, 299))
            goto done;

        if (!smtp.Command(STRING("DATA"), timeout) || !smtp.Reply.CodeIn(200, 399))
            goto done;
        LogitPrint("EMAIL::SendMail before writing the message\n");
        STRING data = SMTP::DataText(message);
        if (data.StrLen > 0 && !device->Write(data.Buffer, data.StrLen)) {
            smtp.Line[0] = 0;
            STRING text;
            device->GetInfo(&text, "LASTERRORSTRING");
            smtp.Failure = text;
            goto done;
        }
        if (!smtp.Command(STRING("."), EMAIL_DATAENDTIMEOUT))
            goto done;
        if (smtp.Reply.CodeIn(200, 299))
            result = 1;

        char quit[kLineSize];
        memset(quit, 0, sizeof(quit));
        TCP::WriteCmd(device, "QUIT", quit, (int)sizeof(quit), EMAIL_QUITTIMEOUT);
    }

done:
    device->DropCall();
    STRING text = smtp.ErrorText();
    CopyOut(text, error, size);
    LogitPrint("EMAIL::SendMail result= %d, %s\n", result, TextOf(text));
    if (own)
        delete device;
    return result;
}

int EMAIL::Send(STRING *error) {
    STRING message;
    CreateMailString(&message);
    char buffer[256];
    memset(buffer, 0, sizeof(buffer));
    int result = SendMail(TextOf(message), buffer, (int)sizeof(buffer), EMAIL_SENDTIMEOUT);
    if (error)
        *error = STRING(buffer);
    return result;
}

// ---- the dialog -------------------------------------------------------------------------------

class EMAILDIALOG : public DATADIALOGBOX {
public:
    EMAILDIALOG(int templateid, EMAIL *mail) : DATADIALOGBOX(templateid, NULL), Mail(mail), Receiver("") {
        if (mail->Receivers.GetItemCount() > 0)
            Receiver = *mail->Receivers.GetItem(0);
        AddItem(new DATADIALOGENTRY(EMAIL_IDC_RECEIVER, &Receiver, 128));
        AddItem(new DATADIALOGENTRY(EMAIL_IDC_SENDER, &mail->Sender, 128));
        AddItem(new DATADIALOGENTRY(EMAIL_IDC_SUBJECT, &mail->Subject, 128));
        AddItem(new DATADIALOGENTRY(EMAIL_IDC_TEXT, &mail->Text, 8192));
        AddItem(new DATADIALOGPUSH(EMAIL_IDC_SEND, NULL, &EMAILDIALOG::SendPressed, (intptr_t)mail, EMAIL_IDC_SEND));
    }

    // Takes the values of the edit fields.
    void TakeValues() {
        FromControls();
        if (Mail->Receivers.GetItemCount() > 0)
            Mail->Receivers.SetItem(0, Receiver);
        else
            Mail->Receivers.AddItem(Receiver);
    }

    EMAIL *Mail;
    STRING Receiver;

private:
    static void SendPressed(intptr_t userdata, int, HWND__ *dialog, STRING *) {
        ((EMAIL *)userdata)->OnSendButton(dialog);
    }
};

int EMAIL::ShowDialog(int templateid, const char *title) {
    MailSent = 0;
    DialogTitle = STRING(title ? title : "");
    EMAILDIALOG dialog(templateid, this);
    if (!dialog.hWnd) {
        LogitPrint("EMAIL::ShowDialog template %d could not be loaded\n", templateid);
        return 0;
    }
    SetWindowTextA(dialog.hWnd, TextOf(DialogTitle));
    pDialog = &dialog;
    dialog.DoModal();
    pDialog = NULL;
    return MailSent;
}

void EMAIL::OnSendButton(HWND__ *dialog) {
    STRING texts(IsLanguageGerman() ? kSendTextsGerman : kSendTextsEnglish);
    STRING part[7];
    for (int i = 0; i < 7; i++)
        part[i] = texts.Token(i, "|", STRINGTOKEN_EMPTYTEXT);

    if (pDialog)
        pDialog->TakeValues();
    HWND send = GetDlgItem(dialog, EMAIL_IDC_SEND);
    HWND close = GetDlgItem(dialog, EMAIL_IDC_CLOSE);
    EnableWindow(send, FALSE);
    EnableWindow(close, FALSE);

    if (Text.StrLen > 3) {
        WINSEAMS::ShowMessageBox(NULL, TextOf(part[1]), TextOf(part[0]), MB_OK | MB_ICONINFORMATION);
        SetDlgItemTextA(dialog, EMAIL_IDC_STATUS, TextOf(part[2]));
        UpdateWindow(dialog);
        STRING error;
        if (Send(&error)) {
            SetDlgItemTextA(dialog, EMAIL_IDC_STATUS, TextOf(part[3]));
            WINSEAMS::ShowMessageBox(dialog, TextOf(part[3]), TextOf(DialogTitle), MB_OK | MB_ICONINFORMATION);
            MailSent = 1;
        } else {
            STRING status = part[4] + error;
            SetDlgItemTextA(dialog, EMAIL_IDC_STATUS, TextOf(status));
            STRING box = part[5];
            box.Replace("$error", TextOf(error), TRUE);
            WINSEAMS::ShowMessageBox(dialog, TextOf(box), TextOf(DialogTitle), MB_OK | MB_ICONERROR);
            EnableWindow(send, TRUE);
        }
    }
    EnableWindow(close, TRUE);
    SetWindowTextA(close, TextOf(part[6]));
}
