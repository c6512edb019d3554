#pragma once
// The order in which several threads take files to unpack or copy: the large ones first, the
// largest first, so that a big one does not start last and hold up the end; then the small ones
// in the order they were listed (walk order), handed out a run at a time, so that a thread takes
// neighbours in one folder and keeps that folder open.
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace parlo {

class WorkOrder {
public:
    // `items` in walk order; `sizeOf(item)` its bytes. Items of `largeBytes` or more go first.
    template <typename SizeOf>
    WorkOrder(std::vector<size_t> items, SizeOf sizeOf, uint64_t largeBytes, size_t run)
        : items_(std::move(items)), run_(run) {
        auto large = [&](size_t i) { return sizeOf(i) >= largeBytes; };
        auto cut = std::stable_partition(items_.begin(), items_.end(), large);
        std::stable_sort(items_.begin(), cut, [&](size_t a, size_t b) { return sizeOf(a) > sizeOf(b); });
        large_ = static_cast<size_t>(cut - items_.begin());
        nextSmall_ = large_;
    }

    size_t size() const { return items_.size(); }

    // One thread's place in the order.
    class Taker {
    public:
        explicit Taker(WorkOrder& order) : order_(order) {}
        // The next item for this thread; false when every item has been handed out.
        bool Next(size_t& item) {
            if (at_ + 1 < end_) {
                item = order_.items_[++at_];
                return true;
            }
            if ((at_ = order_.nextLarge_.fetch_add(1)) < order_.large_) {
                end_ = at_ + 1;
            } else {
                at_ = order_.nextSmall_.fetch_add(order_.run_);
                if (at_ >= order_.items_.size()) return false;
                end_ = std::min(at_ + order_.run_, order_.items_.size());
            }
            item = order_.items_[at_];
            return true;
        }

    private:
        WorkOrder& order_;
        size_t at_ = 0, end_ = 0;
    };

private:
    std::vector<size_t> items_;
    size_t run_;
    size_t large_ = 0;
    std::atomic<size_t> nextLarge_{0};
    std::atomic<size_t> nextSmall_{0};
};

}  // namespace parlo
