// SPDX-License-Identifier: MIT
#include "platform/audio/media_sink_clock.h"

#include "utils/diagnostics/log.h"

#include <glib-object.h>

namespace {

// GstAudioBaseSinkSlaveMethod: resample 0, skew 1, none 2, custom 3.
constexpr int kSlaveNone = 2;

// "deep-element-added" (bin, sub-bin, element): also emitted for each element of a bin that
// is added whole, as a player adds its audio output.
gboolean onElementAdded(GSignalInvocationHint *, guint count, const GValue *values, gpointer)
{
    if (count < 3 || !G_VALUE_HOLDS_OBJECT(&values[2])) return TRUE;
    auto *element = static_cast<GObject *>(g_value_get_object(&values[2]));
    if (element && g_object_class_find_property(G_OBJECT_GET_CLASS(element), "slave-method"))
        g_object_set(element, "slave-method", kSlaveNone, nullptr);
    return TRUE; // stays installed
}

} // namespace

bool keepAudioSinksUnslaved()
{
    static bool installed = false;
    if (installed) return true;
    const GType bin = g_type_from_name("GstBin");
    const guint signal = bin ? g_signal_lookup("deep-element-added", bin) : 0;
    if (signal == 0) {
        logInfo("🔈", "player", "GStreamer is not loaded: audio sinks keep their clock slaving");
        return false;
    }
    g_signal_add_emission_hook(signal, 0, onElementAdded, nullptr, nullptr);
    installed = true;
    return true;
}
