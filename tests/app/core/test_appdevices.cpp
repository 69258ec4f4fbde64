// The monitor devices, the network object and the call services of the own
// numbers as the settings ask (APPCORE::MakeNetworkAndDevices,
// MakeAnswerphones, MakeFaxmachines), against a factory of recording devices
// and one of recording services: the controller-id table, what a rebuild and
// a changed controller replace, a controller that does not answer, the
// capability flags, the line status, the network object by mode and the
// sixteen service slots.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/core/appcore.h"
#include "app/services/callservice.h"
#include "assertrecorder.h"
#include "corefakes.h"
#include "merrow/devices/ios.h"

namespace {

// The one log that devices, services, network object, error box and core write to, so a test can
// compare the order of events from different objects and not only their number. Add, Count and
// Clear each take the lock themselves; std::mutex is not recursive, so none of them may call
// another.
struct EVENTS {
    std::mutex Lock;
    std::vector<std::string> Lines;
    void Add(const std::string &line) {
        std::lock_guard<std::mutex> hold(Lock);
        Lines.push_back(line);
    }
    // Counts whole lines only: "deleted|1" does not count "deleted|1F", so controllers whose ids
    // begin alike stay apart.
    int Count(const std::string &line) {
        std::lock_guard<std::mutex> hold(Lock);
        return (int)std::count(Lines.begin(), Lines.end(), line);
    }
    void Clear() {
        std::lock_guard<std::mutex> hold(Lock);
        Lines.clear();
    }
};

class MONITOR : public BASEIO {
public:
    // The own id is passed to BASEIO as an empty string. The log is only pointed to and must
    // outlive the device, since the destructor still writes to it.
    MONITOR(EVENTS *log, const char *calltype, const char *ctrlid, int up, const std::string &channels)
        : BASEIO("", calltype, ctrlid, BASEIO_DEVICE_IS_POLLED), Log(log), CtrlId(ctrlid), Up(up),
          Channels(channels) {}
    ~MONITOR() override {
        // Called here and not left to the base: once the destructor of BASEIO runs, virtual calls
        // no longer reach the overrides of this class.
        KillDaemon(1);
        Log->Add("deleted|" + CtrlId);
    }
    int DevRead(unsigned char *, int *length, int) override {
        if (length)
            *length = 0;
        return 0;
    }
    int DevWrite(const void *, int) override { return 0; }
    int DevGetNumAvail() override { return 0; }
    int DevIsConnected() override { return 0; }
    // Fixed when the device is made. A controller put into Down later does not take an existing
    // monitor down; that needs a new device.
    int IsUpAndRunning() override { return Up; }
    int MakeCall(const char *) override { return 0; }
    int AcceptCall() override { return 0; }
    int DropCall() override { return 0; }
    // "CTRLID" lets the core see whether a running monitor still fits the settings, and
    // "STATUS_BCHANNEL" is the text that comes back as "channels|01". Other keys go to BASEIO with
    // the original pointer, a NULL key included.
    STRING *GetInfo(STRING *result, const char *key) override {
        std::string k(key ? key : "");
        if (k == "CTRLID")
            *result = STRING(CtrlId.c_str());
        else if (k == "STATUS_BCHANNEL")
            *result = STRING(Channels.c_str());
        else
            return BASEIO::GetInfo(result, key);
        return result;
    }
    // Logs "set" only if both function and user pointer are given, then passes the call on so that
    // the base keeps its own state.
    void SetInfoCallback(BASEIO_INFOCALLBACK fn, void *user) override {
        Log->Add(std::string("callback|") + CtrlId + (fn && user ? "|set" : "|none"));
        BASEIO::SetInfoCallback(fn, user);
    }

    EVENTS *Log;
    std::string CtrlId;
    int Up;
    std::string Channels;
};

// Devices by controller id: up unless listed in Down; the capabilities and
// the D-channel switch as set.
class DEVICES : public DEVICEFACTORY {
public:
    EVENTS *Log = nullptr;
    std::vector<std::string> Down;
    std::vector<std::string> Capabilities;
    int S0InfoWorks = 1;
    std::string Channels = "01";
    // The caller owns the device. The log line is written for controllers in Down as well, and
    // with the core's empty own id it reads "make||MONITOR|1".
    BASEIO *MakeDevice(const char *ourid, const char *calltype, const char *parm) override {
        Log->Add(std::string("make|") + ourid + "|" + calltype + "|" + parm);
        int up = std::find(Down.begin(), Down.end(), std::string(parm)) == Down.end();
        return new MONITOR(Log, calltype, parm, up, Channels);
    }
    // The cast holds because MakeDevice above makes nothing but MONITORs. A result of 0 stands for
    // a controller that cannot report its lines.
    int ActivateS0Info(BASEIO *device, int on) override {
        Log->Add("s0info|" + static_cast<MONITOR *>(device)->CtrlId + "|" + std::to_string(on));
        return S0InfoWorks;
    }
    // Ignores the device, so every controller has the same capabilities within a test.
    int CapabilityCheck(BASEIO *, const char *calltype) override {
        return std::find(Capabilities.begin(), Capabilities.end(), std::string(calltype)) != Capabilities.end();
    }
};

class SERVICE : public CALLSERVICE {
public:
    // Copies number and controller out of the arguments, so the line written at deletion does not
    // depend on the target entry still being there. A service logs for example
    // "answerphone|5551|1F".
    SERVICE(EVENTS *log, const char *kind, HASH *target, const STRING &ctrl)
        : Log(log), Kind(kind), Number(Str((*target)["Number"])), Ctrl(Str(ctrl)) {
        Log->Add(Kind + "|" + Number + "|" + Ctrl);
    }
    ~SERVICE() override { Log->Add(Kind + " deleted|" + Number); }
    STRING GetNumber() override { return STRING(Number.c_str()); }
    void SetCallRecord(const HASH *) override {}
    void SetCallId(unsigned long) override {}
    int RejectCall() override { return 0; }
    EVENTS *Log;
    std::string Kind, Number, Ctrl;
};

// Both kinds of service are the same class; the first field of the log line alone tells them
// apart.
class SERVICES : public SERVICEFACTORY {
public:
    EVENTS *Log = nullptr;
    CALLSERVICE *MakeAnswerphone(HASH *target, const STRING &controller) override {
        return new SERVICE(Log, "answerphone", target, controller);
    }
    CALLSERVICE *MakeFaxmachine(HASH *target, const STRING &controller) override {
        return new SERVICE(Log, "faxmachine", target, controller);
    }
};

class NETWORK : public NETWORKLINK {
public:
    explicit NETWORK(EVENTS *log) : Log(log) {}
    ~NETWORK() override { Log->Add("network deleted"); }
    // Returns 1 for each command, so the core sees no failed sending in these tests.
    int SendCommand(const char *command) override {
        Log->Add(std::string("send|") + command);
        return 1;
    }
    void SetDestination(const char *computer) override { Log->Add(std::string("destination|") + computer); }
    EVENTS *Log;
};

class BOXUI : public FAKEUI {
public:
    EVENTS *Log = nullptr;
    void ErrorBox(const STRING &title, const STRING &text) override {
        Log->Add("errorbox|" + Str(title) + "|" + Str(text));
    }
};

class DEVICECORE : public APPCORE {
public:
    EVENTS *Log;
    DEVICECORE(EVENTS *log, APPUI *ui, APPTEXTS *texts) : APPCORE(ui, texts, NULL), Log(log) {}
    // With 0 the two calls only delete. Doing it here removes the services while the object is
    // still a DEVICECORE; in the base destructor its overrides would no longer be reached.
    ~DEVICECORE() override {
        MakeAnswerphones(0);
        MakeFaxmachines(0);
    }

protected:
    // An empty status is logged too, as "channels|", which is how the tests see a cleared line
    // status.
    void SetChannelStatus(const STRING &status) override { Log->Add("channels|" + Str(status)); }
    // Makes the creation visible in the log, so a test can tell a kept object from a new one. The
    // core deletes it, which logs "network deleted".
    NETWORKLINK *NewNetworkObject() override {
        Log->Add("network made");
        return new NETWORK(Log);
    }
};

class Devices : public ::testing::Test {
protected:
    // Declared before everything that points to it, with Core last. Members are destroyed in
    // reverse order, so the log outlives the devices and services that write to it while they are
    // deleted.
    EVENTS Log;
    BOXUI Ui;
    TEXTTABLE Texts;
    DEVICES Factory;
    SERVICES ServiceFactory;
    std::unique_ptr<DEVICECORE> Core;

    void SetUp() override {
        Ui.Log = &Log;
        Factory.Log = &Log;
        ServiceFactory.Log = &Log;
        // Text 2914 is the text and 10004 the title of the box for a controller that does not
        // answer; together they give "errorbox|Ondel|no controller".
        Texts.Set(2914, "no controller");
        Texts.Set(10004, "Ondel");
        Core.reset(new DEVICECORE(&Log, &Ui, &Texts));
        Core->SetDeviceFactory(&Factory);
        Core->SetServiceFactory(&ServiceFactory);
        // The base for each test: no network, device type 0 and controller 1, which gives one
        // monitor "1" in slot 0. Tests set only what differs.
        Set({{"NetworkMode", "0"}, {"DeviceType", "0"}, {"DeviceCtrlId", "1"}});
    }
    // A test may have reset Core already; resetting an empty pointer does nothing.
    void TearDown() override { Core.reset(); }
    // Changes the settings only. Devices and services follow at the next Make call of the core.
    void Set(const std::vector<std::pair<std::string, std::string>> &settings) {
        for (const auto &s : settings)
            (*Core->pState)[s.first.c_str()] = STRING(s.second.c_str());
    }
    // The order of the calls decides the slots: with 5551 and 5552 both asking for an answerphone,
    // 5551 gets slot 0 and 5552 slot 1.
    void AddTarget(const std::string &number, int answerphone, int fax, int voip) {
        HASH h;
        h["Number"] = STRING(number.c_str());
        h["DoAnswerphone"] = STRING(answerphone ? "1" : "0");
        h["DoFaxmachine"] = STRING(fax ? "1" : "0");
        h["IsVoIP"] = STRING(voip ? "1" : "0");
        APPCORE::CompleteTargetEntry(h);
        Core->Targets.AddItem(h);
    }
    // Gives "-" for an empty slot, so the expected value of a table row can be a plain string.
    std::string Monitor(int slot) {
        return Core->pMonitor[slot] ? static_cast<MONITOR *>(Core->pMonitor[slot])->CtrlId : "-";
    }
    // The creations in the order they happened. With position 0, rfind tests only the start of the
    // line.
    std::vector<std::string> Made() {
        std::vector<std::string> made;
        for (const std::string &l : Log.Lines)
            if (l.rfind("make|", 0) == 0)
                made.push_back(l);
        return made;
    }
};

TEST_F(Devices, ControllerTableGivesTheMonitorsOfEachDeviceType) {
    // For type 1, DeviceFritzLine chooses between "1F" (0) and "4F" (1) for slot 0, but only while
    // DeviceFritzDoLine is 1; DeviceFritzDoVoIP alone decides about "5F" in slot 1. The two slots
    // do not depend on each other, so slot 1 can be filled with slot 0 empty.
    struct ROW {
        const char *Type, *CtrlId, *DoLine, *Line, *DoVoIP;
        const char *Slot0, *Slot1;
    } rows[] = {
        {"0", "2", "1", "0", "1", "2", "-"},   // the adapter: its controller, never a second
        {"1", "2", "1", "0", "1", "1F", "5F"}, // the router: line and internet telephony
        {"1", "2", "1", "1", "0", "4F", "-"},
        {"1", "2", "0", "0", "1", "-", "5F"},
        {"1", "2", "0", "1", "0", "-", "-"},
        {"7", "2", "1", "0", "1", "-", "-"},   // no such device type
    };
    for (const ROW &r : rows) {
        SCOPED_TRACE(std::string(r.Type) + " " + r.DoLine + r.Line + r.DoVoIP);
        Set({{"DeviceType", r.Type}, {"DeviceCtrlId", r.CtrlId}, {"DeviceFritzDoLine", r.DoLine},
             {"DeviceFritzLine", r.Line}, {"DeviceFritzDoVoIP", r.DoVoIP}});
        Core->MakeNetworkAndDevices(1);
        EXPECT_EQ(r.Slot0, Monitor(0));
        EXPECT_EQ(r.Slot1, Monitor(1));
        // The global flags must agree with the slots after each rebuild, also when a slot that was
        // filled in the row before is now empty.
        EXPECT_EQ(std::string(r.Slot0) != "-", gLineUp != 0);
        EXPECT_EQ(std::string(r.Slot1) != "-", gSecondLineUp != 0);
        // find gives 0 only for a match at the start: each device is made with an empty own id and
        // the call type MONITOR.
        for (const std::string &m : Made())
            EXPECT_EQ(0u, m.find("make||MONITOR|")) << m;
        Log.Clear();
    }
    EXPECT_EQ(0, Log.Count("errorbox|Ondel|no controller"));
}

TEST_F(Devices, RunningMonitorIsReplacedOnlyOnRebuildChangedControllerOrClientMode) {
    Core->MakeNetworkAndDevices(0);
    // Kept to recognise the same object later. A new device could get the same address, so the
    // count of "deleted|1" is checked along with the pointer.
    BASEIO *first = Core->pMonitor[0];
    ASSERT_NE(nullptr, first);
    EXPECT_EQ(1, Log.Count("callback|1|set"));

    Core->MakeNetworkAndDevices(0);   // unchanged "CTRLID": kept
    EXPECT_EQ(first, Core->pMonitor[0]);
    EXPECT_EQ(0, Log.Count("deleted|1"));

    Set({{"DeviceCtrlId", "2"}});      // changed: replaced
    Core->MakeNetworkAndDevices(0);
    EXPECT_EQ(1, Log.Count("deleted|1"));
    EXPECT_EQ("2", Monitor(0));

    Core->MakeNetworkAndDevices(1);   // rebuild: replaced though unchanged
    EXPECT_EQ(1, Log.Count("deleted|2"));
    // The log is not cleared in this test, so counts add up: one "2" was made for the changed
    // controller and one for the rebuild.
    EXPECT_EQ(2, Log.Count("make||MONITOR|2"));

    Set({{"NetworkMode", "1"}});       // client: no monitor, none reported
    Core->MakeNetworkAndDevices(0);
    EXPECT_EQ(2, Log.Count("deleted|2"));
    EXPECT_EQ("-", Monitor(0));
    EXPECT_EQ(0, gLineUp);
}

TEST_F(Devices, ControllerThatDoesNotAnswerIsDeletedWithOneBoxPerSlot) {
    Set({{"DeviceType", "1"}, {"DeviceFritzDoLine", "1"}, {"DeviceFritzLine", "0"}, {"DeviceFritzDoVoIP", "1"}});
    // Both monitors are made but report that they are not up, so each slot gives one box and one
    // deletion.
    Factory.Down = {"1F", "5F"};
    for (const char *mode : {"0", "2"}) {
        SCOPED_TRACE(mode);
        // Makes the counts below hold for one mode at a time; without it the second pass would
        // find twice as many.
        Log.Clear();
        Set({{"NetworkMode", mode}});
        Core->MakeNetworkAndDevices(0);
        EXPECT_EQ(2, Log.Count("errorbox|Ondel|no controller"));
        EXPECT_EQ(1, Log.Count("deleted|1F"));
        EXPECT_EQ(1, Log.Count("deleted|5F"));
        EXPECT_EQ("-", Monitor(0));
        EXPECT_EQ("-", Monitor(1));
        EXPECT_EQ(0, gLineUp + gSecondLineUp + gFaxCapable + gFaxPollCapable);
        // The callback is attached only after the device has proved to be up, so a device about to
        // be deleted never gets one.
        EXPECT_EQ(0, Log.Count("callback|1F|set"));
    }
}

TEST_F(Devices, CapabilityFlagsFollowTheLineDeviceOrTheSwitch) {
    struct ROW {
        std::vector<std::string> Capabilities;
        int Force, Down, Fax, Poll;
    } rows[] = {
        {{}, 0, 0, 0, 0},
        {{"IMAGE"}, 0, 0, 1, 0},
        {{"IMAGE", "IMAGE_POLLING"}, 0, 0, 1, 1},
        {{}, 1, 0, 1, 1},    // FORCEFAXCAPABILITY whatever the controller says
        {{}, 1, 1, 0, 0},    // but only while the line device is up
    };
    for (const ROW &r : rows) {
        SCOPED_TRACE(std::to_string(r.Force) + std::to_string(r.Down) + std::to_string(r.Capabilities.size()));
        Factory.Capabilities = r.Capabilities;
        // Both branches name the vector type because a bare braced list cannot be an operand of
        // the conditional operator. "1" is the controller from SetUp.
        Factory.Down = r.Down ? std::vector<std::string>{"1"} : std::vector<std::string>{};
        Core->ForceFaxCapability = r.Force;
        // Needs the rebuild: the controller id stays "1", so with 0 the monitor of the row before
        // would be kept and the last row would never meet a device that is down.
        Core->MakeNetworkAndDevices(1);
        EXPECT_EQ(r.Fax, gFaxCapable);
        EXPECT_EQ(r.Poll, gFaxPollCapable);
    }
}

TEST_F(Devices, LineStatusComesFromTheDeviceUnlessNoDss1) {
    Core->MakeNetworkAndDevices(0);
    EXPECT_EQ(1, Log.Count("s0info|1|1"));
    EXPECT_EQ(1, Log.Count("channels|01"));

    Log.Clear();
    // The device still answers "01", but when activation fails the core must not use that answer
    // and sets an empty status.
    Factory.S0InfoWorks = 0;
    Core->MakeNetworkAndDevices(1);
    EXPECT_EQ(1, Log.Count("channels|"));

    Log.Clear();
    Factory.S0InfoWorks = 1;
    Core->NoDss1 = 1;
    Core->MakeNetworkAndDevices(1);
    // With NoDss1 the device is not even asked, although it would work again.
    EXPECT_EQ(0, Log.Count("s0info|1|1"));
    EXPECT_EQ(1, Log.Count("channels|"));

    Log.Clear();
    Set({{"DeviceType", "7"}});   // no line device: cleared
    Core->MakeNetworkAndDevices(0);
    EXPECT_EQ(1, Log.Count("channels|"));
}

TEST_F(Devices, NetworkObjectByMode) {
    Set({{"NetworkMode", "1"}, {"NetworkDoSpecificServer", "1"}, {"NetworkSpecificServerName", "BUERO"}});
    Core->MakeNetworkAndDevices(0);
    // The order matters: the destination has to be set before the ping is sent. Later lines are
    // left out of the comparison.
    EXPECT_EQ((std::vector<std::string>{"network made", "destination|BUERO", "send|SERVER PING"}),
              std::vector<std::string>(Log.Lines.begin(), Log.Lines.begin() + 3));
    EXPECT_TRUE(Made().empty()) << "a client makes no monitor";

    Log.Clear();
    Set({{"NetworkMode", "2"}});   // an existing object stays until the next start
    Core->MakeNetworkAndDevices(0);
    EXPECT_EQ(0, Log.Count("network made"));
    EXPECT_EQ(1, Log.Count("make||MONITOR|1"));

    Log.Clear();
    // Filled by hand so that the empty name below shows it was cleared and not just never set.
    Core->ServerName = STRING("BUERO");
    Set({{"NetworkMode", "0"}});
    Core->MakeNetworkAndDevices(0);
    EXPECT_EQ(1, Log.Count("network deleted"));
    EXPECT_EQ(nullptr, Core->pNetondel);
    EXPECT_EQ("", Str(Core->GetServerName()));

    Log.Clear();
    Set({{"NetworkMode", "1"}, {"NetworkDoSpecificServer", "0"}});
    Core->MakeNetworkAndDevices(0);
    // Without a specific server the ping goes to "*" in place of a computer name.
    EXPECT_EQ(1, Log.Count("destination|*"));
    EXPECT_EQ(1, Log.Count("send|SERVER PING"));
    Log.Clear();
    // No Make call follows, so the object made for the client still exists and has to go with the
    // core itself.
    Set({{"NetworkMode", "2"}});
    Core.reset();
    EXPECT_EQ(1, Log.Count("network deleted"));
}

TEST_F(Devices, ServicesPerOwnNumberOnTheSlotOfItsIsVoIP) {
    // No monitor is made in this test; the services get their controllers from the settings, "1F"
    // for IsVoIP 0 and "5F" for 1.
    Set({{"DeviceType", "1"}, {"DeviceFritzDoLine", "1"}, {"DeviceFritzLine", "0"}, {"DeviceFritzDoVoIP", "1"}});
    AddTarget("5551", 1, 0, 0);
    AddTarget("5552", 1, 1, 1);
    AddTarget("5553", 0, 1, 0);
    AddTarget("5554", 0, 0, 0);
    Core->MakeAnswerphones(1);
    Core->MakeFaxmachines(1);
    EXPECT_EQ(1, Log.Count("answerphone|5551|1F"));
    EXPECT_EQ(1, Log.Count("answerphone|5552|5F"));
    EXPECT_EQ(1, Log.Count("faxmachine|5552|5F"));
    EXPECT_EQ(1, Log.Count("faxmachine|5553|1F"));
    EXPECT_EQ(4u, Log.Lines.size()) << "nothing for 5554";
    ASSERT_NE(nullptr, Core->pAnswerphones[1]);
    EXPECT_EQ("5552", Str(Core->pAnswerphones[1]->GetNumber()));
    // Slots are filled without gaps: two numbers want an answerphone, so the third slot is empty.
    EXPECT_EQ(nullptr, Core->pAnswerphones[2]);

    // Internet telephony switched off: its numbers get nothing, silently.
    Log.Clear();
    Set({{"DeviceFritzDoVoIP", "0"}});
    Core->MakeAnswerphones(1);
    EXPECT_EQ(1, Log.Count("answerphone deleted|5551"));
    // Both old machines go before the settings are applied again; only 5551 comes back.
    EXPECT_EQ(1, Log.Count("answerphone deleted|5552"));
    EXPECT_EQ(1, Log.Count("answerphone|5551|1F"));
    EXPECT_EQ(0, Log.Count("answerphone|5552|5F"));

    // A client has none; FALSE only deletes.
    Log.Clear();
    Set({{"NetworkMode", "1"}});
    Core->MakeFaxmachines(1);
    Core->MakeAnswerphones(1);
    // Three deletions and nothing new: the fax machines of 5552 and 5553, and the answerphone of
    // 5551, the only one left from the step before.
    EXPECT_EQ(3u, Log.Lines.size());
    for (int i = 0; i < APP_MAXSERVICES; i++)
        EXPECT_EQ(nullptr, Core->pAnswerphones[i]);
}

TEST_F(Devices, SeventeenNumbersGiveSixteenMachinesAndOneReport) {
    // The numbers 700 to 716, one more than the sixteen slots.
    for (int i = 0; i < 17; i++)
        AddTarget(std::to_string(700 + i), 1, 1, 0);
    AssertRecorder asserts;
    Core->MakeAnswerphones(1);
    // The string is the text of the condition in the core's assert, so rewording that condition
    // means changing it here too. One report shows that the surplus number is met once.
    EXPECT_EQ(1u, asserts.CountOf("apcnt<=ARRAYMAX(this->pAnswerphones)"));
    Core->MakeFaxmachines(1);
    EXPECT_EQ(1u, asserts.CountOf("fxcnt<=ARRAYMAX(this->pFaxmachines)"));
    for (int i = 0; i < APP_MAXSERVICES; i++) {
        ASSERT_NE(nullptr, Core->pAnswerphones[i]);
        EXPECT_EQ(std::to_string(700 + i), Str(Core->pAnswerphones[i]->GetNumber()));
    }
    // 716 is the seventeenth number and gets no machine; 715 takes the last slot.
    EXPECT_EQ(0, Log.Count("answerphone|716|1"));
    EXPECT_EQ(1, Log.Count("answerphone|715|1"));
}

} // namespace
