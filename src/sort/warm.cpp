// The first touch of the job's memory, spread over its threads. Every page of an area
// is faulted in and cleared by the system when it is first written; on one thread that
// costs the first fill more than its reads. With THREADS(n > 1) the share of the data
// areas and the pointer area that the input will fill is touched on the workers before
// the first fill. An input that one fill holds leaves its data areas to the reads,
// which the threads share for such a fill and which touch the pages as they copy:
// touched here first, the same pages measured slower.
#include "sort/sort.h"

#include <algorithm>

namespace {
constexpr std::uint64_t page = 4096;

struct warm_plan {
    std::uint32_t areas;       // data areas to touch
    std::uint64_t ptr_bytes;   // bytes of the pointer area to touch
    std::uint32_t ptr_parts;
};

void touch(std::uint8_t* p, std::uint64_t n) {
    for (std::uint64_t i = 0; i < n; i += page) static_cast<volatile std::uint8_t*>(p)[i] = 0;
}

void warm_part(void* ctx, std::uint32_t part) {
    const auto& w = *static_cast<const warm_plan*>(ctx);
    if (part < w.areas) return touch(gv.data_areas[part], gv.data_area_size);
    const std::uint64_t slice = (w.ptr_bytes / w.ptr_parts + page - 1) / page * page;
    const std::uint64_t from = slice * (part - w.areas);
    if (from < w.ptr_bytes) touch(reinterpret_cast<std::uint8_t*>(gv.ptr_area) + from, std::min(slice, w.ptr_bytes - from));
}
}  // namespace

void s_warm_areas(std::int64_t input_bytes) {
    const std::uint32_t width = s_split_width();
    if (width < 2 || input_bytes <= 0 || gv.data_area_size == 0 || !gv.ptr_area) return;
    const std::uint64_t all = std::uint64_t(gv.last_data_area + 1) * gv.data_area_size;
    std::uint32_t areas = 0;
    while (std::uint64_t(input_bytes) > all && areas <= gv.last_data_area && areas < max_slots && gv.data_areas[areas] &&
           std::uint64_t(areas) * gv.data_area_size < std::uint64_t(input_bytes))
        ++areas;
    // The elements of the records take the pointer area from its start, and the sort's
    // keys as much again behind them.
    const std::uint64_t ptr_all = std::uint64_t(gv.num_ptrs) * sizeof(rec_elem);
    const double share = std::min(1.0, 2.0 * double(input_bytes) / double(all));
    warm_plan w{areas, std::uint64_t(share * double(ptr_all)), width};
    s_split(warm_part, &w, w.areas + w.ptr_parts);
}
