#pragma once
// What one side of the main window has ticked, and the category choices of the command that is
// running.
#include <array>
#include <initializer_list>

#include "backup/BackupCategory.h"

namespace parlo {

// The three check boxes of one side, indexed by Box: {addon, cache, font}.
struct BoxChoice {
    std::array<bool, kBoxCount> ticked{};

    bool& operator[](Box b) { return ticked[static_cast<size_t>(b)]; }
    bool operator[](Box b) const { return ticked[static_cast<size_t>(b)]; }
    bool operator==(const BoxChoice&) const = default;
};

// One yes/no value per category, indexed by BackupCategory::index.
struct UploadSelection {
    std::array<bool, kCategoryCount> chosen{};

    static UploadSelection Of(std::initializer_list<const BackupCategory*> categories) {
        UploadSelection s;
        for (const BackupCategory* c : categories) s.For(*c) = true;
        return s;
    }
    // Every category whose box is ticked: the add-on box sets Interface and WTF.
    static UploadSelection FromBoxes(const BoxChoice& boxes) {
        UploadSelection s;
        for (const BackupCategory* c : kUploadOrder) s.For(*c) = boxes[c->box];
        return s;
    }

    bool& For(const BackupCategory& c) { return chosen[c.index]; }
    bool For(const BackupCategory& c) const { return chosen[c.index]; }

    bool Any() const {
        for (bool b : chosen)
            if (b) return true;
        return false;
    }

    // The category byte handed to a worker: each bit tested on its own.
    CategoryFlags Flags() const {
        CategoryFlags f = 0;
        for (const BackupCategory* c : kUploadOrder)
            if (For(*c)) f |= c->bit;
        return f;
    }
};

}  // namespace parlo
