#pragma once

#include <iterator>
#include <map>
#include <memory>
#include <tuple>

// A backend's FFT plans by size: a plan is made once and shared by every
// solver of its size for as long as the backend lives, so that the tiles of a
// pass, which share one backend, share their plans too. With `keepOneGrid`,
// making a 2-D plan lets go of the 2-D plans of other sizes first (a solver
// still holding one keeps it until it goes): for plans that hold a work area
// on the device, whose memory the tiles are sized for once. 1-D plans, small,
// are all kept.
template <class PlanObject>
class FftPlanCache {
public:
    using Plan = std::shared_ptr<PlanObject>;

    explicit FftPlanCache(bool keepOneGrid) : keepOneGrid_(keepOneGrid) {}

    // The plan of `rows` x `cols` (rows 0 for a 1-D plan of `cols`), made by
    // make() when there is none.
    template <class Make>
    Plan get(int rows, int cols, const Make& make)
    {
        const Key key{rows, cols};
        if (const auto found = plans_.find(key); found != plans_.end())
            return found->second;
        if (keepOneGrid_ && rows > 0) {
            for (auto entry = plans_.begin(); entry != plans_.end();)
                entry = std::get<0>(entry->first) > 0 ? plans_.erase(entry) : std::next(entry);
        }
        Plan plan = make();
        plans_.emplace(key, plan);
        return plan;
    }

    std::size_t size() const { return plans_.size(); }

private:
    using Key = std::tuple<int, int>;
    bool keepOneGrid_;
    std::map<Key, Plan> plans_;
};
