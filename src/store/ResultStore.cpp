#include "store/ResultStore.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <tuple>
#include <unordered_map>

#include "analysis/CycleQuantity.h"
#include "common/RuntimeError.h"
#include "results/EncoderFiles.h"
#include "store/StoreSchema.h"

namespace mervasto {

namespace {

// "INSERT INTO table (columns) VALUES (?, ...), ..." for `rows` rows.
std::string insertSql(const char* table, const char* columns, size_t rows, const char* tail = "") {
    const size_t count =
        static_cast<size_t>(std::count(columns, columns + std::char_traits<char>::length(columns), ',')) + 1;
    std::string group = "(";
    for (size_t c = 0; c < count; ++c) group += c ? ",?" : "?";
    group += ')';
    std::string sql = std::string("INSERT INTO ") + table + " (" + columns + ") VALUES ";
    for (size_t r = 0; r < rows; ++r) sql += (r ? "," : "") + group;
    return sql + tail;
}

SqlValue real(double v) { return v; }
SqlValue whole(int64_t v) { return v; }
SqlValue text(const std::string& s) { return std::string_view(s); }

// The limits of the channels in use, to tell a change of them.
std::vector<double> limitsOf(const PassRecord& pass) {
    const ChannelResultTable& table = pass.table;
    std::vector<double> out;
    for (int ch = 0; ch < kChannels; ++ch) {
        if (!pass.inUse[static_cast<size_t>(ch)]) continue;
        for (Measure kind : kMeasures) {
            const ChannelResult& r = table.at(ch, kind);
            out.insert(out.end(), {static_cast<double>(ch), static_cast<double>(r.LL), static_cast<double>(r.UL),
                                   double{r.ValueLimit1}, double{r.ValueLimit2}});
        }
    }
    return out;
}

std::vector<int> channelsInUse(const PassRecord& pass) {
    std::vector<int> out;
    for (int ch = 0; ch < kChannels; ++ch)
        if (pass.inUse[static_cast<size_t>(ch)]) out.push_back(ch);
    return out;
}

// One more pass's count, mean and sigma into the mean and sigma of all their
// cycles; the pairwise form keeps the digits a sum of squares would lose.
struct Pooled {
    int64_t n = 0;
    double mean = 0;
    double m2 = 0;
    void add(int64_t count, double m, double s) {
        if (count <= 0) return;
        const double na = static_cast<double>(n);
        const double nb = static_cast<double>(count);
        const double total = na + nb;
        const double delta = m - mean;
        mean += delta * nb / total;
        m2 += s * s * nb + delta * delta * na * nb / total;
        n += count;
    }
    double sigma() const { return n > 0 ? std::sqrt(m2 / static_cast<double>(n)) : 0; }
};

struct LimitCell {
    int32_t LL = 0, UL = 0;
    double valueLL = 0, valueUL = 0;
    bool countSet() const { return LL != 0 || UL != 0; }
    bool valueSet() const { return valueLL < valueUL; }
};
using LimitCells = std::array<LimitCell, kChannels * kKinds>;
size_t cellOf(int channel, int kind) { return static_cast<size_t>((channel - 1) * kKinds + kind); }

}  // namespace

StoreTarget StoreTargetOf(std::string_view resultsDb, std::string_view defaultFile) {
    if (resultsDb.empty()) return {false, std::string(defaultFile)};
    const bool server = resultsDb.starts_with("postgresql://") || resultsDb.starts_with("postgres://");
    return {server, std::string(resultsDb)};
}

std::string StoreTargetText(const StoreTarget& target) {
    if (!target.postgres) return target.location;
    // postgresql://user:secret@host/db -> postgresql://user@host/db
    std::string uri = target.location;
    const size_t scheme = uri.find("://") + 3;
    const size_t at = uri.find('@', scheme);
    const size_t colon = uri.find(':', scheme);
    if (at != std::string::npos && colon < at) uri.erase(colon, at - colon);
    return uri;
}

ResultStore::ResultStore() = default;
ResultStore::~ResultStore() { close(); }

Outcome ResultStore::open(const StoreTarget& target, bool create) {
    close();
    target_ = target;
    return Guarded([&] {
        std::unique_ptr<SqlDatabase> db =
            target.postgres ? OpenPostgres(target.location) : OpenSqlite(target.location, create);
        EnsureStoreSchema(*db);
        db_ = std::move(db);
    });
}

void ResultStore::close() {
    if (db_ && batch_) db_->rollback();
    db_.reset();
    batch_ = false;
    newRun_ = true;
    runId_ = 0;
    lastPass_ = 0;
    limitSetId_ = 0;
}

Outcome ResultStore::beginBatch() {
    if (!db_) return {ErrorCode::FileIo, "the results store is not open"};
    return Guarded([&] {
        db_->beginWrite();
        batch_ = true;
    });
}

Outcome ResultStore::commitBatch() {
    if (!db_ || !batch_) return Outcome::Ok();
    batch_ = false;
    Outcome done = Guarded([&] { db_->exec("COMMIT"); });
    if (!done) {
        db_->rollback();
        newRun_ = true;
    }
    return done;
}

Outcome ResultStore::storePass(const RunInfo& run, const PassRecord& pass) {
    if (!db_) return {ErrorCode::FileIo, "the results store is not open"};
    Written w;
    Outcome stored = Guarded([&] {
        if (!batch_) db_->beginWrite();
        w = writePass(run, pass);
        if (!batch_) db_->exec("COMMIT");
    });
    if (!stored) {
        db_->rollback();
        // A batch takes its run records with it.
        if (batch_) newRun_ = true;
        batch_ = false;
        return stored;
    }
    // Only what the database holds now is remembered.
    if (w.newRun) {
        run_ = run;
        newRun_ = false;
        runId_ = w.runId;
    }
    if (w.limits) {
        limits_ = std::move(*w.limits);
        limitSetId_ = w.limitSetId;
    }
    lastPass_ = w.passNo;
    return stored;
}

int64_t ResultStore::writeRun(const RunInfo& run, const PassRecord& pass) {
    const SqlValue head[] = {text(run.station), text(run.sample), text(pass.started), text(run.program)};
    const int64_t runId =
        db_->scalar("INSERT INTO run (station, sample, started, program) VALUES (?, ?, ?, ?) RETURNING id", head, 0);
    std::vector<SqlValue> params;
    for (const auto& [name, value] : run.settings) params.insert(params.end(), {whole(runId), text(name), text(value)});
    if (!run.settings.empty()) db_->query(insertSql("run_setting", "run_id, name, value", run.settings.size()), params);
    params.clear();
    for (int ch = 0; ch < kChannels; ++ch) {
        const StoredChannel& c = run.channels[static_cast<size_t>(ch)];
        params.insert(params.end(), {whole(runId), whole(ch + 1), whole(c.typeIndex), text(c.typeText), text(c.name)});
    }
    db_->query(insertSql("run_channel", "run_id, channel, type_index, type, name", kChannels), params);
    return runId;
}

ResultStore::Written ResultStore::writePass(const RunInfo& run, const PassRecord& pass) {
    Written w;
    w.newRun = newRun_ || runId_ == 0 || !SameRun(run_, run);
    w.runId = w.newRun ? writeRun(run, pass) : runId_;
    const int64_t runId = w.runId;
    w.passNo = pass.passNumber.value_or(w.newRun ? 1 : lastPass_ + 1);
    const int32_t passNo = w.passNo;
    int64_t limitSetId = limitSetId_;
    const std::vector<int> used = channelsInUse(pass);
    const ChannelResultTable& t = pass.table;

    if (std::vector<double> limits = limitsOf(pass); w.newRun || limits != limits_) {
        const SqlValue set[] = {whole(runId), whole(passNo)};
        limitSetId = db_->scalar("INSERT INTO limit_set (run_id, first_pass) VALUES (?, ?) RETURNING id", set, 0);
        w.limitSetId = limitSetId;
        w.limits = std::move(limits);
        std::vector<SqlValue> params;
        for (int ch : used)
            for (Measure kind : kMeasures) {
                const ChannelResult& r = t.at(ch, kind);
                params.insert(params.end(), {whole(limitSetId), whole(ch + 1), whole(static_cast<int>(kind)),
                                             whole(r.LL), whole(r.UL), real(r.ValueLimit1), real(r.ValueLimit2)});
            }
        if (!used.empty())
            db_->query(insertSql("limit_value", "limit_set_id, channel, kind, ll, ul, value_ll, value_ul",
                                 used.size() * kKinds),
                       params);
    }

    const std::optional<bool> verdict = PassVerdict(pass);
    const SqlValue head[] = {
        whole(runId),          whole(passNo),          text(pass.started),
        text(pass.sampleName), text(pass.sampleIndex), text(pass.comment),
        text(pass.source),     whole(limitSetId),      verdict ? whole(*verdict ? 1 : 0) : SqlValue{}};
    const int64_t passId = db_->scalar(
        "INSERT INTO pass (run_id, pass_no, started, sample_name, sample_index, comment, source, limit_set_id,"
        " verdict) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?) RETURNING id",
        head, 0);

    std::vector<SqlValue> params;
    params.reserve(used.size() * kKinds * 9);
    for (int ch : used)
        for (Measure kind : kMeasures) {
            const ChannelResult& r = t.at(ch, kind);
            const bool measured = r.Valid && r.Counts > 0;
            auto value = [&](double v) { return measured ? real(v) : SqlValue{}; };
            params.insert(params.end(),
                          {whole(passId), whole(ch + 1), whole(static_cast<int>(kind)), value(r.Min), value(r.Max),
                           value(r.Mean), value(r.Sigma), whole(r.Counts), whole(r.Go ? 1 : 0)});
        }
    if (!used.empty())
        db_->query(
            insertSql("pass_result", "pass_id, channel, kind, min, max, mean, sigma, counts, go", used.size() * kKinds),
            params);

    params.clear();
    size_t jitterRows = 0;
    for (int ch : used) {
        const JitterResult& j = pass.jitter[static_cast<size_t>(ch)];
        if (!j.Valid) continue;
        params.insert(params.end(),
                      {whole(passId), whole(ch + 1), real(j.Min), real(j.Max), real(j.Mean), real(j.Sigma),
                       whole(j.Counts), real(j.TieRms), real(j.TiePeakToPeak), whole(j.TieCounts), whole(j.Runs)});
        ++jitterRows;
    }
    if (jitterRows)
        db_->query(insertSql("pass_jitter",
                             "pass_id, channel, c2c_min, c2c_max, c2c_mean, c2c_sigma, c2c_counts, tie_rms, tie_pp,"
                             " tie_counts, runs",
                             jitterRows),
                   params);

    if (const EncoderResult* e = pass.encoder) {
        const SqlValue row[] = {whole(passId),        whole(e->analysed ? 1 : 0), text(e->note),
                                whole(e->position),   whole(e->reversals),        whole(e->droppedBounces),
                                whole(e->indexCount), whole(e->illegal),          real(e->revolutions),
                                real(e->speed)};
        db_->query(insertSql("pass_encoder",
                             "pass_id, analysed, note, position, reversals, dropped_bounces, index_count, illegal,"
                             " revolutions, speed",
                             1),
                   row);
        params.clear();
        auto statistic = [&](const char* key, const EncoderStatistic& s) {
            params.insert(params.end(), {whole(passId), SqlValue{std::string_view(key)}, real(s.Min), real(s.Max),
                                         real(s.Mean), real(s.Sigma), whole(s.Counts)});
        };
        statistic("phase", e->phase);
        const auto& rows = EncoderStatisticRows();
        for (const auto& r : rows) statistic(r.key, (*e).*(r.member));
        db_->query(
            insertSql("pass_encoder_statistic", "pass_id, quantity, min, max, mean, sigma, counts", rows.size() + 1),
            params);
    }
    return w;
}

std::string ResultStore::passWhere(const PassFilter& filter, std::vector<SqlValue>& params) const {
    std::string where = " WHERE 1 = 1";
    if (!filter.runs.empty()) {
        where += " AND p.run_id IN (";
        for (size_t i = 0; i < filter.runs.size(); ++i) {
            where += i ? ", ?" : "?";
            params.push_back(filter.runs[i]);
        }
        where += ')';
    }
    if (filter.since) {
        where += " AND p.started >= ?";
        params.push_back(std::string_view(*filter.since));
    }
    if (filter.until) {
        where += " AND p.started < ?";
        params.push_back(std::string_view(*filter.until));
    }
    return where;
}

Outcome ResultStore::listRuns(std::vector<RunRow>& rows) {
    if (!db_) return {ErrorCode::FileIo, "the results store is not open"};
    rows.clear();
    return Guarded([&] {
        db_->query(
            "SELECT r.id, r.station, r.sample, r.started, COUNT(p.id),"
            " SUM(CASE WHEN p.verdict IS NULL THEN 0 ELSE 1 END), SUM(CASE WHEN p.verdict = 1 THEN 1 ELSE 0 END)"
            " FROM run r LEFT JOIN pass p ON p.run_id = r.id"
            " GROUP BY r.id, r.station, r.sample, r.started ORDER BY r.id",
            {}, [&](const SqlRow& r) {
                rows.push_back(
                    {r.integer(0), r.text(1), r.text(2), r.text(3), r.integer(4), r.integer(5), r.integer(6)});
            });
    });
}

Outcome ResultStore::exportRows(const PassFilter& filter, const std::function<void(const ExportRow&)>& row) {
    if (!db_) return {ErrorCode::FileIo, "the results store is not open"};
    std::vector<SqlValue> params;
    const std::string sql =
        "SELECT p.run_id, r.station, p.pass_no, p.started, p.sample_name, p.sample_index, p.comment, p.source,"
        " x.channel, c.name, c.type, c.type_index, x.kind, x.min, x.max, x.mean, x.sigma, x.counts, x.go,"
        " l.ll, l.ul, l.value_ll, l.value_ul"
        " FROM pass p JOIN run r ON r.id = p.run_id JOIN pass_result x ON x.pass_id = p.id"
        " JOIN run_channel c ON c.run_id = p.run_id AND c.channel = x.channel"
        " LEFT JOIN limit_value l ON l.limit_set_id = p.limit_set_id AND l.channel = x.channel AND l.kind = x.kind" +
        passWhere(filter, params) + " ORDER BY p.id, x.channel, x.kind";
    return Guarded([&] {
        ExportRow e;
        db_->query(sql, params, [&](const SqlRow& r) {
            e.run = r.integer(0);
            e.station = r.text(1);
            e.pass = static_cast<int32_t>(r.integer(2));
            e.started = r.text(3);
            e.sampleName = r.text(4);
            e.sampleIndex = r.text(5);
            e.comment = r.text(6);
            e.source = r.text(7);
            e.channel = static_cast<int>(r.integer(8));
            e.signalName = r.text(9);
            e.type = r.text(10);
            const auto typeIndex = static_cast<int32_t>(r.integer(11));
            e.kind = static_cast<Measure>(std::clamp<int64_t>(r.integer(12), 0, kKinds - 1));
            e.unit = QuantityOf(e.kind, typeIndex).unit;
            e.measured = !r.null(13);
            e.min = r.realOrNan(13);
            e.max = r.realOrNan(14);
            e.mean = r.realOrNan(15);
            e.sigma = r.realOrNan(16);
            e.counts = static_cast<int32_t>(r.integer(17));
            const LimitCell limits{static_cast<int32_t>(r.integer(19)), static_cast<int32_t>(r.integer(20)), r.real(21),
                                   r.real(22)};
            e.LL = limits.LL;
            e.UL = limits.UL;
            e.valueLL = limits.valueLL;
            e.valueUL = limits.valueUL;
            e.verdict.reset();
            if (limits.countSet() || limits.valueSet()) e.verdict = r.integer(18) != 0;
            row(e);
        });
    });
}

Outcome ResultStore::summarise(const PassFilter& filter, std::vector<SummaryRow>& rows) {
    if (!db_) return {ErrorCode::FileIo, "the results store is not open"};
    rows.clear();
    return Guarded([&] {
        // The chosen passes, their runs' channel types and their limits,
        // then every result of those passes in one scan.
        struct PassInfo {
            int64_t run = 0;
            int64_t limitSet = 0;
        };
        std::vector<SqlValue> params;
        const std::string where = passWhere(filter, params);
        std::unordered_map<int64_t, PassInfo> passes;
        db_->query("SELECT p.id, p.run_id, p.limit_set_id FROM pass p" + where, params, [&](const SqlRow& r) {
            passes[r.integer(0)] = {r.integer(1), r.integer(2)};
        });
        std::map<std::pair<int64_t, int>, std::pair<int32_t, std::string>> types;
        db_->query("SELECT run_id, channel, type_index, type FROM run_channel", {}, [&](const SqlRow& r) {
            types[{r.integer(0), static_cast<int>(r.integer(1))}] = {static_cast<int32_t>(r.integer(2)), r.text(3)};
        });
        std::unordered_map<int64_t, LimitCells> limits;
        db_->query("SELECT limit_set_id, channel, kind, ll, ul, value_ll, value_ul FROM limit_value", {},
                   [&](const SqlRow& r) {
                       const int ch = static_cast<int>(r.integer(1));
                       const int kind = static_cast<int>(r.integer(2));
                       if (ch < 1 || ch > kChannels || kind < 0 || kind >= kKinds) return;
                       limits[r.integer(0)][cellOf(ch, kind)] = {static_cast<int32_t>(r.integer(3)),
                                                                 static_cast<int32_t>(r.integer(4)), r.real(5),
                                                                 r.real(6)};
                   });

        struct Group {
            SummaryRow row;
            Pooled pooled;
        };
        std::map<std::tuple<int, int32_t, int>, Group> groups;
        const LimitCells none{};
        int64_t lastPass = -1;
        int64_t lastRun = -1;
        const PassInfo* pass = nullptr;
        const LimitCells* passLimits = &none;
        // The groups of the run the passes belong to, found once per run.
        std::array<Group*, kChannels * kKinds> runGroups{};
        // Without a filter every result counts: no pass need be looked up.
        const std::string sql = "SELECT x.pass_id, x.channel, x.kind, x.min, x.max, x.mean, x.sigma, x.counts, x.go" +
                                (params.empty() ? std::string(" FROM pass_result x")
                                                : " FROM pass_result x JOIN pass p ON p.id = x.pass_id" + where) +
                                " ORDER BY x.pass_id";
        db_->query(sql, params, [&](const SqlRow& r) {
            const int64_t passId = r.integer(0);
            if (passId != lastPass) {
                lastPass = passId;
                const auto it = passes.find(passId);
                pass = it == passes.end() ? nullptr : &it->second;
                const auto l = pass ? limits.find(pass->limitSet) : limits.end();
                passLimits = l == limits.end() ? &none : &l->second;
                if (pass && pass->run != lastRun) {
                    lastRun = pass->run;
                    runGroups.fill(nullptr);
                }
            }
            if (!pass) return;
            const int ch = static_cast<int>(r.integer(1));
            const int kind = static_cast<int>(r.integer(2));
            if (ch < 1 || ch > kChannels || kind < 0 || kind >= kKinds) return;
            Group*& slot = runGroups[cellOf(ch, kind)];
            if (!slot) {
                const auto type = types.find({pass->run, ch});
                const int32_t typeIndex = type == types.end() ? -1 : type->second.first;
                slot = &groups[{ch, typeIndex, kind}];
                SummaryRow& s = slot->row;
                if (s.passes == 0) {
                    s.channel = ch;
                    s.typeIndex = typeIndex;
                    s.type = type == types.end() ? std::string() : type->second.second;
                    s.kind = static_cast<Measure>(kind);
                    s.unit = QuantityOf(s.kind, typeIndex).unit;
                }
            }
            Group& g = *slot;
            SummaryRow& s = g.row;
            ++s.passes;
            const LimitCell& l = (*passLimits)[cellOf(ch, kind)];
            if (l.countSet() || l.valueSet()) {
                ++s.judged;
                s.go += r.integer(8) != 0 ? 1 : 0;
            }
            if (l.valueSet())
                s.valueLimits = std::array<double, 2>{l.valueLL, l.valueUL};
            else
                s.valueLimits.reset();
            const int64_t counts = r.integer(7);
            if (r.null(3) || counts <= 0) return;
            const double mn = r.real(3), mx = r.real(4);
            s.min = s.cycles ? std::min(s.min, mn) : mn;
            s.max = s.cycles ? std::max(s.max, mx) : mx;
            s.cycles += counts;
            g.pooled.add(counts, r.real(5), r.real(6));
        });
        for (auto& [key, g] : groups) {
            SummaryRow& s = g.row;
            s.mean = g.pooled.mean;
            s.sigma = g.pooled.sigma();
            if (s.valueLimits && s.cycles > 0 && s.sigma > 0) {
                const auto [lower, upper] = *s.valueLimits;
                s.cp = (upper - lower) / (6 * s.sigma);
                s.cpk = std::min(upper - s.mean, s.mean - lower) / (3 * s.sigma);
            }
            rows.push_back(std::move(s));
        }
    });
}

}  // namespace mervasto
