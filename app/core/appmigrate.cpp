// The work folder's data: the move of an old data set out of the program
// folder, the data folders, and the stored paths after a move of the work
// folder.
#include "app/core/appcore.h"

#include <string.h>

#include "merrow/base/arvex.h"
#include "merrow/base/osysdir.h"
#include "merrow/base/stringarray.h"
#include "merrow/base/workdir.h"

namespace {

const char *const kDataFiles[] = {APP_SETTINGSFILE, APP_CALLERSFILE, APP_TARGETSFILE, APP_CALLLISTFILE};

// The notice after a migration, every line ended by CR LF (code page 1252).
const char kNoticeGerman[] =
    " Wichtiger Hinweis:\r\n"
    "\r\n"
    " Ab Version 5.50 verwendet Ondel als Datenpfad nicht mehr das\r\n"
    " Programmverzeichnis, sondern ein Verzeichnis unter\r\n"
    "\r\n"
    " C:\\Dokumente und Einstellungen\\All Users\\Anwendungsdaten\r\n"
    "\r\n"
    " Dieses Verzeichnis kann im Extras-Men\xfc"
    " unter Datenverzeichnis\r\n"
    " eingesehen und ver\xe4"
    "ndert werden.\r\n"
    "\r\n"
    " Bitte beachten Sie, dass die eingetragene Datenfreigabe f\xfc"
    "r Ondel\r\n"
    " im Serverbetrieb (Optionen, Netzwerk) entsprechend angepasst\r\n"
    " werden muss, damit Clients auf Faxe und Anrufbeantworter-\r\n"
    " Nachrichten zugreifen k\xf6"
    "nnen.\r\n";

const char kNoticeEnglish[] =
    " Important note:\r\n"
    "\r\n"
    " With version 5.50 of Ondel there was a change in the folder where\r\n"
    " the program stores it's configuration. Previously these files were\r\n"
    " stored in the program folder, with version 5.50 or later it will be\r\n"
    " located under\r\n"
    "\r\n"
    " C:\\Documents and Settings\\All Users\\Application Data\r\n"
    "\r\n"
    " This folder can be changed in the Extras menu.\r\n"
    "\r\n"
    " If you are running Ondel as a network server, please note that you\r\n"
    " will have to change your file sharing (Options, Network) in order to\r\n"
    " allow clients to access faxes and answering machine messages.\r\n";

// Moves a stored path that lies in the old folder into the new one; with
// absolute set, a relative path is then made absolute under the new folder.
void MovePath(HASH &h, const char *key, const char *oldfolder, const char *newfolder, int absolute) {
    int i = h.Find(key);
    STRING *value = i >= 0 ? h.GetValueAt(i) : NULL;
    if (!value || value->IsEmpty())
        return;
    WORKDIR::RelocatePath(oldfolder, newfolder, *value);
    if (absolute)
        *value = FILENAME(newfolder, *value).Path;
}

void MoveListPaths(HASHLIST &list, const char *const *keys, int keycount, const char *oldfolder,
                   const char *newfolder, int absolute) {
    list.Lock();
    for (int i = 0; i < list.GetItemCount(); i++)
        for (int k = 0; k < keycount; k++)
            MovePath(*list.GetItem(i), keys[k], oldfolder, newfolder, absolute);
    list.Unlock();
}

// The paths of one list file of the work folder, moved and written.
void MoveListFilePaths(const char *file, const char *const *keys, int keycount, const char *oldfolder,
                       const char *newfolder) {
    FILENAME path(newfolder, file);
    HASHLIST list;
    if (list.Load(path) <= 0)
        return;   // nothing read: nothing to rewrite, and nothing is written over it
    MoveListPaths(list, keys, keycount, oldfolder, newfolder, 1);
    int ok = list.Save(path);
    LogitPrint("APP::Migrate %s rewritten ok= %d\n", file, ok);
}

} // namespace

int IsPlainFolderName(const STRING &name) {
    if (name.IsEmpty() || name.Equals(".") || name.Equals(".."))
        return 0;
    for (int i = 0; i < name.StrLen; i++) {
        unsigned char c = (unsigned char)name.Buffer[i];
        if (c < 0x20 || strchr("\\/:*?\"<>|", c))
            return 0;
    }
    return 1;
}

void APPCORE::Migrate() {
    const char *program = ProgramFolder.Buffer ? ProgramFolder.Buffer : ".";
    const char *work = gFilesDir.Buffer ? gFilesDir.Buffer : ".";
    for (const char *name : kDataFiles) {
        if (FILENAME(work, name).Exists() || !FILENAME(program, name).Exists()) {
            LogitPrint("APP::Migrate finished\n");
            return;
        }
    }
    LogitPrint("APP::Migrate - there is work to do\n");

    // The four files: copied without overwriting, the old one deleted only
    // after a good copy.
    for (const char *name : kDataFiles) {
        int ok = FILENAME(program, name).Move(FILENAME(work, name), 0);
        LogitPrint("APP::Migrate %s moved ok= %d\n", name, ok);
    }

    // The log files of the program folder itself (not of its sub-folders).
    // Only the files listed go: the program folder is never removed.
    STRINGARRAY logs;
    OSYS::ListFiles(FILENAME(program), "*.log", &logs, 0);
    if (logs.GetItemCount() > 0) {
        if (OSYS::CopyFileList(FILENAME(program), FILENAME(work), logs, 1)) {
            for (int i = 0; i < logs.GetItemCount(); i++) {
                FILENAME log;
                log = *logs.GetItem(i);
                log.Delete();
            }
        } else {
            LogitPrint("APP::Migrate the log files were not all copied: they stay\n");
        }
    }

    // The data folders, then "Demo": each whole tree, the old one deleted
    // after a good copy. Files already in the work folder are not replaced;
    // such a folder stays in the program folder.
    STRING folders[5] = {Text(IDS_MESSAGESDIR), Text(IDS_ANNOUNCEMENTSDIR), Text(IDS_SOUNDSDIR),
                         Text(IDS_DOCUMENTSDIR), STRING("Demo")};
    for (const STRING &name : folders) {
        if (!IsPlainFolderName(name))
            continue;
        FILENAME from(program, name), to(work, name);
        if (!from.IsDirectory() || FILEFINDER::IsLink(from))
            continue;
        if (OSYS::CopyDirectory(from, to, "*.*", 1, 1)) {
            OSYS::DeleteDirectory(from, "*.*", 1);
            LogitPrint("APP::Migrate folder %s moved\n", name.Buffer);
        } else {
            LogitPrint("APP::Migrate folder %s not copied completely: it stays\n", name.Buffer);
        }
    }

    // The stored paths: those in the program folder now lie in the work
    // folder, and relative ones are made absolute there.
    FILENAME settingsfile(work, APP_SETTINGSFILE);
    HASH settings;
    if (settings.Load(settingsfile)) {
        MovePath(settings, "Logfile", program, work, 1);
        MovePath(settings, "SecondaryCallerFile", program, work, 1);
        int ok = settings.Save(settingsfile);
        LogitPrint("APP::Migrate %s rewritten ok= %d\n", APP_SETTINGSFILE, ok);
    }
    static const char *const kCallerPaths[] = {"Sound", "RunProg", "FonAnnouncement"};
    static const char *const kTargetPaths[] = {"Sound", "Program", "FonSound", "FonAltSound", "FonExtendedDir"};
    MoveListFilePaths(APP_CALLERSFILE, kCallerPaths, 3, program, work);
    MoveListFilePaths(APP_TARGETSFILE, kTargetPaths, 5, program, work);

    InfoBox(Text(IDS_APPTITLE), STRING(Text(IDS_COUNTRYCODE).ToInt() == 49 ? kNoticeGerman : kNoticeEnglish));
    LogitPrint("APP::Migrate finished\n");
}

void APPCORE::SetDataFolders() {
    struct {
        FILENAME *Folder;
        int Id;
    } const kFolders[] = {{&gMessagesDir, IDS_MESSAGESDIR},
                          {&gAnnouncementsDir, IDS_ANNOUNCEMENTSDIR},
                          {&gSoundsDir, IDS_SOUNDSDIR},
                          {&gDocumentsDir, IDS_DOCUMENTSDIR}};
    for (const auto &f : kFolders) {
        *f.Folder = FILENAME(gFilesDir, Text(f.Id));
        // A folder that cannot be made is not reported: the writes into it fail later.
        if (!f.Folder->IsDirectory())
            f.Folder->MakeDirectory();
    }
}

void APPCORE::RelocateStoredPaths(const char *previousfolder) {
    if (!previousfolder) {
        ARVASSERT(previousfolder != NULL);
        return;
    }
    const char *work = gFilesDir.Buffer ? gFilesDir.Buffer : ".";
    MovePath(*pState, "Logfile", previousfolder, work, 0);
    MovePath(*pState, "SecondaryCallerFile", previousfolder, work, 0);
    static const char *const kCallerPaths[] = {"Sound", "RunProg", "FonAnnouncement"};
    // The own numbers' ring sound too, and both lists are written with the
    // settings: paths left in the files would point into the old folder at
    // the next start.
    static const char *const kTargetPaths[] = {"Sound", "Program", "FonSound", "FonAltSound", "FonExtendedDir"};
    MoveListPaths(Callers, kCallerPaths, 3, previousfolder, work, 0);
    MoveListPaths(Targets, kTargetPaths, 5, previousfolder, work, 0);
    SaveLists(0, 1, 1);
}
