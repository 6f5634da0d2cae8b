#include "store/ResultStore.h"
#include "store/SqlDatabase.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "store/StoreSamples.h"
#include "support/PostgresServer.h"
#include "support/TestFolder.h"

using namespace mervasto;

namespace {

enum class Backend { Sqlite, Postgres };

// A fresh store of the backend the test is run for: a file in the test's
// folder, or a database of its own on the throw-away server.
class StoreTest : public ::testing::TestWithParam<Backend> {
protected:
    void SetUp() override {
        dir_ = test::FreshTestFolder("mervasto-store-");
        if (GetParam() == Backend::Sqlite) {
            target_ = {false, (dir_ / "results.sqlite").string()};
            return;
        }
        std::string why;
        test::PostgresServer* server = test::PostgresServer::Shared(why);
        if (!server) GTEST_SKIP() << why;
        std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        for (char& c : name) c = std::isalnum(static_cast<unsigned char>(c)) ? static_cast<char>(std::tolower(c)) : '_';
        target_ = {true, server->freshDatabase(name)};
    }
    std::unique_ptr<SqlDatabase> raw() const {
        return target_.postgres ? OpenPostgres(target_.location) : OpenSqlite(target_.location, false);
    }
    std::filesystem::path dir_;
    StoreTarget target_;
};

std::string backendName(const ::testing::TestParamInfo<Backend>& info) {
    return info.param == Backend::Sqlite ? "Sqlite" : "Postgres";
}

// Everything a pass and its run are stored with reads back as it was
// written: texts (a comma, quotes, Japanese), every double to the last bit,
// a channel without a measurement as no values, limits that change in the
// middle of a run, verdicts only where limits are set, jitter and encoder.
TEST_P(StoreTest, SchemaRoundTrip) {
    RunInfo run = test::SampleRun("line-1", "Lot 7, board \"3\" 試料");
    run.channels[1].name = "クロック";
    std::vector<PassRecord> passes;
    for (int32_t n = 1; n <= 3; ++n) {
        PassRecord p = test::SamplePass(n, 1.0 / 3.0 + n);
        p.comment = "line 1\r\nline 2, \"quoted\"";
        p.inUse = {true, true, false, false};
        p.table.at(1, Measure::Period).Valid = false;  // switched on, no measurement
        p.table.at(1, Measure::Period).Counts = 0;
        ChannelResult& limited = p.table.at(0, Measure::PulseWidth);
        limited.LL = 90;
        limited.UL = n == 3 ? 100 : 200;  // a new limits record from pass 3 on
        limited.Go = n != 2;
        ChannelResult& valued = p.table.at(0, Measure::Duty);
        valued.ValueLimit1 = 0.1f;
        valued.ValueLimit2 = 0.9f;
        p.jitter[0] = {1e-9, 2e-9, 1.5e-9, 0.3e-9, 99, 4e-10, 9e-10, 98, 1, true, false};
        passes.push_back(p);
    }
    EncoderResult encoder;
    encoder.analysed = true;
    encoder.note = "A and B changed on the same sample";
    encoder.position = -123456789012;
    encoder.phase = {88.5, 91.5, 90.25, 0.5, 40};
    encoder.dutyA = {49, 51, 50, 0.25, 40};
    passes[1].encoder = &encoder;

    ResultStore store;
    ASSERT_TRUE(store.open(target_, true).ok());
    for (const PassRecord& p : passes) ASSERT_TRUE(store.storePass(run, p).ok());
    const int64_t first = store.runId();
    store.newRun();
    ASSERT_TRUE(store.storePass(run, test::SamplePass(1, 7)).ok());
    EXPECT_NE(store.runId(), first);
    store.close();

    ASSERT_TRUE(store.open(target_, false).ok());
    std::vector<RunRow> runs;
    ASSERT_TRUE(store.listRuns(runs).ok());
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0].station, "line-1");
    EXPECT_EQ(runs[0].sample, run.sample);
    EXPECT_EQ(runs[0].passes, 3);
    EXPECT_EQ(runs[0].judged, 3);  // PulseWidth and Duty have limits
    EXPECT_EQ(runs[0].go, 2);
    EXPECT_EQ(runs[1].passes, 1);
    EXPECT_EQ(runs[1].judged, 0);

    std::vector<ExportRow> rows;
    ASSERT_TRUE(store.exportRows({{first}, {}, {}}, [&](const ExportRow& r) { rows.push_back(r); }).ok());
    ASSERT_EQ(rows.size(), 3u * 2 * kKinds);
    for (const ExportRow& r : rows) {
        const PassRecord& p = passes[static_cast<size_t>(r.pass - 1)];
        const ChannelResult& want = p.table.at(r.channel - 1, r.kind);
        const std::string where = "pass " + std::to_string(r.pass) + " Ch" + std::to_string(r.channel) + " " +
                                  kKindNames[static_cast<size_t>(r.kind)];
        EXPECT_EQ(r.sampleName, p.sampleName) << where;
        EXPECT_EQ(r.comment, p.comment) << where;
        EXPECT_EQ(r.started, p.started) << where;
        EXPECT_EQ(r.source, "pulses.csv") << where;
        EXPECT_EQ(r.signalName, run.channels[static_cast<size_t>(r.channel - 1)].name) << where;
        EXPECT_EQ(r.unit, r.kind == Measure::Duty    ? "%"
                          : r.kind == Measure::Freq  ? "Hz"
                          : r.kind >= Measure::Ample ? "V"
                                                     : "s")
            << where;
        EXPECT_EQ(r.measured, want.Valid) << where;
        if (want.Valid) {
            EXPECT_EQ(r.mean, want.Mean) << where;
            EXPECT_EQ(r.sigma, want.Sigma) << where;
            EXPECT_EQ(r.min, want.Min) << where;
        }
        EXPECT_EQ(r.counts, want.Counts) << where;
        EXPECT_EQ(r.LL, want.LL) << where;
        EXPECT_EQ(r.UL, want.UL) << where;
        EXPECT_EQ(r.valueLL, double{want.ValueLimit1}) << where;
        const bool judged = want.LL || want.UL || want.ValueLimit1 < want.ValueLimit2;
        EXPECT_EQ(r.verdict.has_value(), judged) << where;
        if (judged) {
            EXPECT_EQ(*r.verdict, want.Go) << where;
        }
    }

    const std::unique_ptr<SqlDatabase> db = raw();
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM limit_set", {}, -1), 3);  // two in the first run, one in the second
    double tieRms = 0;
    db->query("SELECT tie_rms FROM pass_jitter WHERE channel = 1 ORDER BY pass_id", {},
              [&](const SqlRow& r) { tieRms = r.real(0); });
    EXPECT_EQ(tieRms, 4e-10);
    int64_t position = 0;
    std::string note;
    db->query("SELECT position, note FROM pass_encoder", {}, [&](const SqlRow& r) {
        position = r.integer(0);
        note = r.text(1);
    });
    EXPECT_EQ(position, -123456789012);
    EXPECT_EQ(note, encoder.note);
    EXPECT_EQ(db->scalar("SELECT counts FROM pass_encoder_statistic WHERE quantity = 'phase'", {}, 0), 40);

    // A store a later program has changed is not written by this one.
    db->exec("UPDATE store_schema SET version = 99");
    const Outcome refused = store.open(target_, true);
    EXPECT_NE(refused.text().find("version 99, newer than this program's 1"), std::string::npos) << refused.text();
}

// Writes that fail leave the store as it was and say why.
TEST_P(StoreTest, AWriteThatFailsLeavesNothingBehind) {
    ResultStore store;
    ASSERT_TRUE(store.open(target_, true).ok());
    const RunInfo run = test::SampleRun("line-1");
    ASSERT_TRUE(store.storePass(run, test::SamplePass(1, 1)).ok());
    raw()->exec("DROP TABLE pass_jitter");  // as a broken disk or a careless administrator might
    PassRecord p = test::SamplePass(2, 1);
    p.jitter[0].Valid = true;
    const Outcome failed = store.storePass(run, p);
    EXPECT_EQ(failed.code(), ErrorCode::FileIo);
    EXPECT_NE(failed.text().find("pass_jitter"), std::string::npos) << failed.text();
    std::vector<RunRow> runs;
    ASSERT_TRUE(store.listRuns(runs).ok());
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].passes, 1);  // nothing of pass 2, its results included
    EXPECT_EQ(raw()->scalar("SELECT COUNT(*) FROM pass_result", {}, -1), kChannels * kKinds);
    // The next pass that can be written joins the same run.
    ASSERT_TRUE(store.storePass(run, test::SamplePass(3, 1)).ok());
    ASSERT_TRUE(store.listRuns(runs).ok());
    EXPECT_EQ(runs.size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Backends, StoreTest, ::testing::Values(Backend::Sqlite, Backend::Postgres), backendName);

// Stores that cannot be opened say which and why.
TEST(ResultStore, OpeningFails) {
    const auto dir = test::FreshTestFolder("mervasto-store-");
    struct Case {
        StoreTarget target;
        bool create;
        const char* says;
    };
    const Case cases[] = {
        {{false, (dir / "missing" / "results.sqlite").string()}, true, "unable to open database file"},
        {{false, dir.string()}, true, "unable to open database file"},  // a folder
        {{false, (dir / "none.sqlite").string()}, false, "unable to open database file"},
        {{true, "postgresql://postgres@127.0.0.1:1/none"}, true, "127.0.0.1"},
    };
    for (const Case& c : cases) {
        ResultStore store;
        const Outcome opened = store.open(c.target, c.create);
        EXPECT_EQ(opened.code(), ErrorCode::FileIo) << c.target.location;
        EXPECT_NE(opened.text().find(c.says), std::string::npos) << opened.text();
        EXPECT_FALSE(store.isOpen());
        PassRecord pass = test::SamplePass(1, 1);
        EXPECT_FALSE(store.storePass(test::SampleRun("x"), pass).ok());
    }
    EXPECT_FALSE(std::filesystem::exists(dir / "none.sqlite"));
}

TEST(ResultStore, TargetsAndTimes) {
    EXPECT_EQ(StoreTargetOf("", "/d/OutputData/results.sqlite").location, "/d/OutputData/results.sqlite");
    EXPECT_TRUE(StoreTargetOf("postgres://u@h/db", "x").postgres);
    EXPECT_FALSE(StoreTargetOf("/srv/line.sqlite", "x").postgres);
    EXPECT_EQ(StoreTargetText(StoreTargetOf("postgresql://qa:secret@db.line/results", "")),
              "postgresql://qa@db.line/results");
    EXPECT_EQ(StoreTargetText(StoreTargetOf("postgresql://db.line:5433/results", "")),
              "postgresql://db.line:5433/results");
    const std::pair<const char*, const char*> times[] = {{"2024-05-01", "2024-05-01"},
                                                         {"2024-05-01T08:30", "2024-05-01T08:30"},
                                                         {"2024-05-01 08:30:15Z", "2024-05-01T08:30:15"},
                                                         {"2024-05-01T08:30:15.250", "2024-05-01T08:30:15.250"}};
    for (const char* text : {"2024-5-1", "2024-05-01T8:30", "yesterday", ""}) EXPECT_FALSE(StoreTimeOf(text)) << text;
    for (const auto& [text, normal] : times) EXPECT_EQ(StoreTimeOf(text).value_or(""), normal) << text;
    EXPECT_TRUE(StoreTimeOf(StoreTimeNow()).has_value());
}

}  // namespace
