// Catalogue loading. Every field is checked for its type, and every index for its array,
// so a content mistake stops start-up with a message naming the file and the field
// instead of surfacing as a wrong car or a crash deep inside a race.
#include "game/data/GameConstants.h"

#include <fstream>
#include <iomanip>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>

namespace wm {
namespace {

using json = nlohmann::json;

// Turns catalogue JSON into the plain structs the game uses. LoadGameConstants reads a file and
// hands its text to ParseGameConstants, while ParseCarrierSystem is given its text directly. Both
// parse the text into one document and walk it with Reader, a view of a single JSON object that
// carries the source name and the path to that object. A failed check throws CatalogueError with
// both, which ends the load. Vehicles and tracks are read before divisions, because division
// indices are checked against those two lists.
class Reader {
  public:
    Reader(const json& value, std::string file, std::string path)
        : node(value), source(std::move(file)), where(std::move(path)) {}

    // Never returns, so callers can test, call Fail and carry on below without an else.
    [[noreturn]] void Fail(const std::string& field, const std::string& what) const {
        throw CatalogueError(source + ": " + Path(field) + ": " + what);
    }
    // The root reader has an empty path, so its fields appear bare; deeper ones come out as
    // divisions[2].races[0].reward.
    std::string Path(const std::string& field) const { return where.empty() ? field : where + "." + field; }

    const json* Get(const std::string& field, bool required) const {
        auto it = node.find(field);
        // Only a field that is not there counts as missing. One written as null is found,
        // returned, and then refused by the caller's type check.
        if (it == node.end()) {
            if (required) Fail(field, "missing");
            return nullptr;
        }
        return &*it;
    }
    std::string String(const std::string& field, bool required = false) const {
        const json* v = Get(field, required);
        if (!v) return {};
        if (!v->is_string()) Fail(field, "expected a string");
        return v->get<std::string>();
    }
    int Int(const std::string& field, int fallback, bool required = false) const {
        const json* v = Get(field, required);
        if (!v) return fallback;
        // The JSON library stores 5.0 as a floating-point number, so it is refused here although
        // its value is whole.
        if (!v->is_number_integer()) Fail(field, "expected a whole number");
        auto n = v->get<long long>();
        // Compared while still a long long: 3000000000 is reported as out of range instead of
        // being changed by the cast to int.
        if (n < std::numeric_limits<int>::min() || n > std::numeric_limits<int>::max())
            Fail(field, "out of range");
        return static_cast<int>(n);
    }
    // A whole number from least to most.
    int IntIn(const std::string& field, int fallback, int least, int most) const {
        // The fallback passes through the same test, so a default outside the range fails just as
        // a value from the file would.
        int n = Int(field, fallback);
        if (n < least || n > most)
            Fail(field, "must be from " + std::to_string(least) + " to " + std::to_string(most));
        return n;
    }
    // A price, a count of gold or an amount of money: a whole number, never below 0.
    int Amount(const std::string& field, int fallback, bool required = false) const {
        int n = Int(field, fallback, required);
        if (n < 0) Fail(field, "must not be negative");
        return n;
    }
    // A number from least to most, in the unit given (if any).
    float FloatIn(const std::string& field, float fallback, float least, float most,
                  const std::string& unit = "") const {
        float v = Float(field, fallback);
        // Written as a negated inside test because a NaN makes both comparisons false and so is
        // refused as well.
        if (!(v >= least && v <= most))
            Fail(field, "must be from " + Number(least) + " to " + Number(most) + unit);
        return v;
    }
    float Float(const std::string& field, float fallback) const {
        const json* v = Get(field, false);
        if (!v) return fallback;
        // Whole numbers count as numbers too, so both 2 and 2.0 are accepted.
        if (!v->is_number()) Fail(field, "expected a number");
        return v->get<float>();
    }
    bool Bool(const std::string& field, bool fallback) const {
        const json* v = Get(field, false);
        if (!v) return fallback;
        if (!v->is_boolean()) Fail(field, "expected true or false");
        return v->get<bool>();
    }
    // An absent optional field gives an empty list, the same result as an empty array in the file.
    std::vector<int> Ints(const std::string& field, bool required = false) const {
        const json* v = Get(field, required);
        std::vector<int> out;
        if (!v) return out;
        if (!v->is_array()) Fail(field, "expected an array of whole numbers");
        for (size_t i = 0; i < v->size(); ++i) {
            const json& e = (*v)[i];
            // Names the element as well as the field, so the message points at reward[1] and not
            // just at reward.
            std::string at = field + "[" + std::to_string(i) + "]";
            if (!e.is_number_integer()) Fail(at, "expected a whole number");
            auto n = e.get<long long>();
            if (n < std::numeric_limits<int>::min() || n > std::numeric_limits<int>::max())
                Fail(at, "out of range");
            out.push_back(static_cast<int>(n));
        }
        return out;
    }
    // Amounts by place or by stage: whole numbers, none below 0.
    std::vector<int> Amounts(const std::string& field, bool required = false) const {
        std::vector<int> out = Ints(field, required);
        // Ints has already checked type and range, so only the sign is left to test.
        for (size_t i = 0; i < out.size(); ++i)
            if (out[i] < 0) Fail(field + "[" + std::to_string(i) + "]", "must not be negative");
        return out;
    }
    std::vector<std::string> Strings(const std::string& field) const {
        const json* v = Get(field, false);
        std::vector<std::string> out;
        if (!v) return out;
        if (!v->is_array()) Fail(field, "expected an array of names");
        for (size_t i = 0; i < v->size(); ++i) {
            const json& e = (*v)[i];
            if (!e.is_string()) Fail(field + "[" + std::to_string(i) + "]", "expected a string");
            out.push_back(e.get<std::string>());
        }
        return out;
    }
    // The reader of an object field, or none when the field is absent.
    std::optional<Reader> Section(const std::string& field) const {
        const json* v = Get(field, false);
        if (!v) return std::nullopt;
        if (!v->is_object()) Fail(field, "expected an object");
        // The new reader takes the full path as its prefix, so messages from inside a section
        // still start at the root.
        return Reader(*v, source, Path(field));
    }
    // Calls each(reader) for each object element of an array field.
    template <class F>
    void Objects(const std::string& field, bool required, F each) const {
        const json* v = Get(field, required);
        // An absent optional array means no calls at all, which leaves the list the caller fills
        // as it was.
        if (!v) return;
        if (!v->is_array()) Fail(field, "expected an array");
        for (size_t i = 0; i < v->size(); ++i) {
            std::string at = Path(field) + "[" + std::to_string(i) + "]";
            const json& e = (*v)[i];
            // Thrown directly because `at` is already a full path; Fail would put this reader's
            // own path in front of it a second time.
            if (!e.is_object()) throw CatalogueError(source + ": " + at + ": expected an object");
            // The element's reader lasts only for this call. The index goes along for callers that
            // build their own field names, as the divisions do.
            each(Reader(e, source, at), i);
        }
    }

    // A bound as the messages give it: whole when it is whole ("1", "0.5", "100000").
    static std::string Number(float v) {
        std::ostringstream out;
        // With 7 digits the default format still writes 1000000 in full, where the usual 6 would
        // give 1e+06. It also drops trailing zeros, so 0.5 stays 0.5.
        out << std::setprecision(7) << v;
        return out.str();
    }

  private:
    // A reference, not a copy: the parsed document must outlive each reader made from it,
    // including those that Section returns.
    const json& node;
    std::string source;
    std::string where;
};

json ParseJson(const std::string& text, const std::string& source) {
    try {
        json doc = json::parse(text);
        // A root such as [] is valid JSON, but Reader looks fields up by name and needs an object.
        if (!doc.is_object()) throw CatalogueError(source + ": the catalogue must be a JSON object");
        return doc;
    } catch (const json::parse_error& e) {
        throw CatalogueError(source + ": not valid JSON: " + e.what());
    }
}

void CheckIndex(const std::string& source, const std::string& field, int index, size_t size,
                const char* array) {
    // With 3 entries, 0 to 2 pass and 3 fails; with an empty array every index fails. Negative
    // values are caught before the cast to an unsigned type.
    if (index < 0 || static_cast<size_t>(index) >= size)
        throw CatalogueError(source + ": " + field + ": index " + std::to_string(index) + " is outside " +
                             array + " (" + std::to_string(size) + " entries)");
}

}  // namespace

// Fills a local catalogue and returns it only after the last check, so a throw never hands the
// caller a half-read one. The vehicles and tracks arrays must be present, though they may be
// empty; the other top-level fields are optional, and fields with unknown names are ignored.
GameConstants ParseGameConstants(const std::string& text, const std::string& source) {
    json doc = ParseJson(text, source);
    Reader root(doc, source, "");
    GameConstants c;
    root.Objects("vehicles", true, [&](const Reader& r, size_t) {
        GameConstants::vehicle v;
        v.templateName = r.String("template");
        v.name = r.String("name");
        v.image = r.String("image");
        v.price = r.Amount("price", 0);
        v.isOpen = r.Bool("isOpen", false);
        // A car that cannot drive, brake, steer or take a hit is a content mistake.
        v.torque = r.IntIn("torque", v.torque, 1, 100000);
        // The struct's own default is passed as the fallback, so a car that leaves the field out
        // keeps it. That default must lie within the limits given here.
        v.maxSpeed = r.IntIn("maxSpeed", v.maxSpeed, 1, 1000);
        v.brakeTorque = r.IntIn("brakeTorque", v.brakeTorque, 1, 1000000);
        v.hitpoints = r.IntIn("hitpoints", v.hitpoints, 1, 100000);
        v.steerAngle = r.IntIn("steerAngle", v.steerAngle, 1, 60);
        v.armour = r.Float("armour", v.armour);
        // FloatIn includes both of its bounds, but here 0 itself must be refused while 10 is
        // allowed, so the test is written out.
        if (!(v.armour > 0 && v.armour <= 10)) r.Fail("armour", "must be above 0 and at most 10");
        v.mass = r.FloatIn("mass", v.mass, 50, 100000, " kg");
        c.vehicles.push_back(std::move(v));
    });
    root.Objects("tracks", true, [&](const Reader& r, size_t) {
        GameConstants::track t;
        t.templateName = r.String("template");
        t.name = r.String("name");
        t.trackIndex = r.Int("trackIndex", 0);
        t.image = r.String("image");
        t.isDerby = r.Bool("isDerby", true);
        t.isOpen = r.Bool("isOpen", true);
        c.tracks.push_back(std::move(t));
    });
    // Must stay below the vehicles and tracks blocks: the index checks inside compare with the
    // sizes those lists have by now.
    root.Objects("divisions", false, [&](const Reader& r, size_t d) {
        GameConstants::division div;
        div.allowedTracks = r.Ints("allowedTracks");
        div.allowedCars = r.Ints("allowedCars");
        std::string at = "divisions[" + std::to_string(d) + "]";
        r.Objects("races", false, [&](const Reader& rr, size_t ri) {
            GameConstants::race race;
            race.trackIndex = rr.Int("trackIndex", 0);
            race.reward = rr.Ints("reward");
            race.image = rr.String("image");
            race.lastPlace = rr.Int("lastPlace", 0);
            race.isOpen = rr.Bool("isOpen", true);
            race.gold = rr.Amount("gold", 0);
            // CheckIndex knows nothing of readers, so the path is put together by hand, for
            // example divisions[1].races[0].trackIndex. A race without a trackIndex gets 0, which
            // passes once there is at least one track.
            CheckIndex(source, at + ".races[" + std::to_string(ri) + "].trackIndex", race.trackIndex,
                       c.tracks.size(), "tracks");
            div.races.push_back(std::move(race));
        });
        div.templateName = r.String("template");
        div.name = r.String("name");
        div.image = r.String("image");
        div.price = r.Int("price", 0);
        div.status = r.Int("status", 0);
        div.gold = r.Amount("gold", 0);
        div.skill = r.Int("skill", 0);
        for (size_t i = 0; i < div.allowedTracks.size(); ++i)
            CheckIndex(source, at + ".allowedTracks[" + std::to_string(i) + "]", div.allowedTracks[i],
                       c.tracks.size(), "tracks");
        // These index the vehicles list by position, so reordering the vehicles in the catalogue
        // changes which cars a division allows.
        for (size_t i = 0; i < div.allowedCars.size(); ++i)
            CheckIndex(source, at + ".allowedCars[" + std::to_string(i) + "]", div.allowedCars[i],
                       c.vehicles.size(), "vehicles");
        c.divisions.push_back(std::move(div));
    });
    c.smoke = root.String("smoke");
    c.fire = root.String("fire");
    c.Explosion = root.Strings("Explosion");
    c.money = root.String("money");
    c.gold = root.String("gold");
    c.derbyWinGold = root.Amount("derbyWinGold", 0);
    c.derbyWinField = root.Int("derbyWinField", 5);
    root.Objects("driverSkills", false, [&](const Reader& r, size_t) {
        DriverSkill k;
        // Seconds and metres from 0 to a minute; shares from 0 to 1.
        auto get = [&r](const char* field, float fallback, float most) {
            return r.FloatIn(field, fallback, 0, most);
        };
        struct Field {
            const char* name;
            float DriverSkill::*value;
            float most;
        };
        // Each row ties a JSON name to a DriverSkill member and its upper limit; the lower limit
        // is 0 for all of them. A further skill field needs just one more row.
        static constexpr Field fields[] = {
            {"reactionDelay", &DriverSkill::reactionDelay, 60},
            {"aimError", &DriverSkill::aimError, 60},
            {"reaimInterval", &DriverSkill::reaimInterval, 60},
            {"lead", &DriverSkill::lead, 60},
            {"missCarryOn", &DriverSkill::missCarryOn, 60},
            {"headOnBrake", &DriverSkill::headOnBrake, 1},
            {"avoidance", &DriverSkill::avoidance, 1},
            {"pace", &DriverSkill::pace, 1},
            {"chasePace", &DriverSkill::chasePace, 1},
            {"turnSpeed", &DriverSkill::turnSpeed, 1000},
            {"mercy", &DriverSkill::mercy, 1},
            {"rivalry", &DriverSkill::rivalry, 1},
            {"defence", &DriverSkill::defence, 1},
        };
        // The member's present value is the fallback, so a field left out keeps the DriverSkill
        // default. A mercy of 1.2 stops the load with "must be from 0 to 1".
        for (const Field& f : fields) k.*f.value = get(f.name, k.*f.value, f.most);
        c.driverSkills.push_back(k);
    });
    // The section may be left out, but once it is there all three ladders are required.
    if (std::optional<Reader> r = root.Section("tuningPrices")) {
        // Four stages: three in money, the fourth in gold.
        auto ladder = [&r](const char* field) {
            std::vector<int> p = r->Amounts(field, true);
            // Fewer or more than 4 prices are refused, so code that indexes a loaded ladder by
            // stage can count on entries 0 to 3.
            if (p.size() != 4) r->Fail(field, "expected 4 prices, stages 1 to 4");
            return p;
        };
        c.engineTuningPrices = ladder("engine");
        c.brakesTuningPrices = ladder("brakes");
        c.controlTuningPrices = ladder("handling");
    }
    // As with the tuning prices, the section is optional but its five prices are not: a missing
    // one stops the load instead of becoming 0.
    if (std::optional<Reader> r = root.Section("bodyShopPrices")) {
        GameConstants::BodyShopPrices& shop = c.bodyShopPrices;
        shop.paint = r->Amount("paint", 0, true);
        shop.wheels = r->Amount("wheels", 0, true);
        shop.bumper = r->Amount("bumper", 0, true);
        shop.goldBumper = r->Amount("goldBumper", 0, true);
        shop.armourPanel = r->Amount("armourPanel", 0, true);
    }
    c.quickRaceReward = root.Amounts("quickRaceReward");
    c.quickRaceSkill = root.Int("quickRaceSkill", 0);
    c.difficultyStep = root.Int("difficultyStep", 1);
    auto checkSkill = [&](const std::string& field, int index) {
        // Without a driverSkills list the check is skipped. The skill indices default to 0, which
        // would be outside an empty list, so a catalogue with no skills could not load otherwise.
        if (!c.driverSkills.empty()) CheckIndex(source, field, index, c.driverSkills.size(), "driverSkills");
    };
    checkSkill("quickRaceSkill", c.quickRaceSkill);
    // Left until now because the divisions are read before driverSkills, whose size is needed for
    // the check.
    for (size_t d = 0; d < c.divisions.size(); ++d)
        checkSkill("divisions[" + std::to_string(d) + "].skill", c.divisions[d].skill);
    return c;
}

carrierSystem ParseCarrierSystem(const std::string& text, const std::string& source) {
    json doc = ParseJson(text, source);
    carrierSystem cs;
    // Section is called on a temporary reader, but the one it returns has its own copies of the
    // strings and refers to `doc`, so it stays valid until the function ends.
    std::optional<Reader> root = Reader(doc, source, "").Section("carrierSystem");
    // Text without a carrierSystem object is not an error; it gives a carrierSystem with no
    // divisions read into it.
    if (!root) return cs;
    root->Objects("divisions", false, [&](const Reader& r, size_t) {
        carrierSystem::division d;
        d.allowedTracks = r.Ints("allowedTracks");
        d.allowedCars = r.Ints("allowedCars");
        // The races are appended to the division still being built, which is moved into the result
        // only after its last field has been read.
        r.Objects("races", false, [&](const Reader& rr, size_t) {
            carrierSystem::race race;
            race.name = rr.String("name");
            race.trackIndex = rr.Int("trackIndex", 0);
            race.image = rr.String("image");
            race.isDerby = rr.Bool("isDerby", true);
            race.isOpen = rr.Bool("isOpen", true);
            d.races.push_back(std::move(race));
        });
        d.templateName = r.String("template");
        d.name = r.String("name");
        d.image = r.String("image");
        d.price = r.Int("price", 0);
        d.isOpen = r.Bool("isOpen", false);
        cs.divisions.push_back(std::move(d));
    });
    return cs;
}

GameConstants LoadGameConstants(const std::string& path) {
    // Binary mode passes the file's bytes to the parser as they are, with no newline translation.
    std::ifstream in(path, std::ios::binary);
    if (!in) throw CatalogueError(path + ": cannot read the catalogue file");
    std::stringstream text;
    text << in.rdbuf();
    // The path doubles as the source name, so each later message starts with the file it came
    // from.
    return ParseGameConstants(text.str(), path);
}

}  // namespace wm
