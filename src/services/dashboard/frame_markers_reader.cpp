// SPDX-License-Identifier: MIT
#include "services/dashboard/frame_markers_reader.h"

#include "utils/text/json.h"

namespace {
// Levels: 1 the list, 2 one frame object, 3 its "m" object. Anything deeper is skipped.
class FrameSax : public nlohmann::json_sax<Json>
{
public:
    // Holds the kept frames in list order; readFrameMarkers moves them out once the whole text has
    // parsed.
    std::vector<FrameMarkers> frames;
    bool topIsList = false;

    bool null() override { return scalar(std::nullopt); }
    bool boolean(bool) override { return scalar(std::nullopt); }
    bool number_integer(number_integer_t v) override { return scalar(static_cast<double>(v)); }
    bool number_unsigned(number_unsigned_t v) override { return scalar(static_cast<double>(v)); }
    bool number_float(number_float_t v, const string_t &) override { return scalar(v); }
    bool string(string_t &) override { return scalar(std::nullopt); }
    bool binary(binary_t &) override { return scalar(std::nullopt); }

    bool start_object(std::size_t) override { return open('o'); }
    bool start_array(std::size_t) override { return open('a'); }
    bool end_object() override { return close(); }
    bool end_array() override { return close(); }

    bool key(string_t &k) override
    {
        // The stack size tells whose key this is: 2 for a frame's own key, 3 for a key one object
        // deeper. The index is looked up at level 3 even outside "m", because inMarkers drops
        // those values later.
        if (_stack.size() == 2) _frameKey = k;
        else if (_stack.size() == 3) _markerIndex = dashboardMarkerIndex(k);
        return true;
    }

    // Returning false ends the parse, so readFrameMarkers answers none and drops even the frames
    // already gathered.
    bool parse_error(std::size_t, const std::string &, const nlohmann::detail::exception &) override { return false; }

private:
    bool inFrame() const { return _stack.size() >= 2 && _stack[0] == 'a' && _stack[1] == 'o'; }
    bool inMarkers() const { return _stack.size() == 3 && inFrame() && _stack[2] == 'o' && _mIsOpen; }

    // A value that is not a container, at the current level.
    bool scalar(std::optional<double> number)
    {
        if (_stack.size() == 2 && inFrame()) {
            // A "t" that is not a number arrives as nullopt and clears an earlier numeric one, so
            // the last value counts.
            if (_frameKey == "t") _current.tMs = number;
            else if (_frameKey == "m") _mValid = false;
        } else if (inMarkers() && _markerIndex >= 0) {
            _current.markers[_markerIndex] = number;
        }
        return true;
    }

    bool open(char kind)
    {
        const size_t depth = _stack.size();
        if (depth == 0) topIsList = kind == 'a';
        // Each list element that is an object starts from empty state, so nothing carries over
        // from the frame before it.
        if (depth == 1 && kind == 'o' && _stack[0] == 'a') _current = FrameMarkers{}, _mValid = false;
        if (depth == 2 && inFrame()) {
            if (_frameKey == "t") _current.tMs.reset();
            else if (_frameKey == "m") {
                // A second "m" starts the markers over: in {"m":{…},"m":[1]} the list clears what
                // the first one gave and makes the frame unusable.
                _mValid = kind == 'o';
                _mIsOpen = kind == 'o';
                _current.markers = {};
            }
        }
        // An object or list given as a marker's value clears an earlier number for the same
        // marker.
        if (depth == 3 && inMarkers() && _markerIndex >= 0) _current.markers[_markerIndex].reset();
        _stack.push_back(kind);
        return true;
    }

    bool close()
    {
        const char kind = _stack.back();
        _stack.pop_back();
        // Back at frame level, "m" is finished. Without this, an object under a later key of the
        // same frame would be read as markers.
        if (_stack.size() == 2) _mIsOpen = false;
        if (_stack.size() == 1 && _stack[0] == 'a' && kind == 'o') {
            bool any = false;
            for (const auto &v : _current.markers) any = any || v.has_value();
            // The decision waits for the closing brace, since a later "m" can still change the
            // result. A frame {"t":5,"m":{}} has no marker number and is dropped.
            if (_mValid && any) frames.push_back(_current);
        }
        return true;
    }

    std::vector<char> _stack;
    std::string _frameKey;
    int _markerIndex = -1;
    FrameMarkers _current;
    bool _mValid = false;
    bool _mIsOpen = false;
};
} // namespace

std::optional<std::vector<FrameMarkers>> readFrameMarkers(std::string_view framesJson)
{
    FrameSax sax;
    // Both tests are needed: {"a":1} parses but is not a list and gives none, while [] gives an
    // empty vector.
    if (!Json::sax_parse(framesJson, &sax) || !sax.topIsList) return std::nullopt;
    return std::move(sax.frames);
}
