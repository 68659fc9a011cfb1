#pragma once
// The labels of the renderer's named controls, shared by the files of QLPatchRenderer: init
// allocates the controls under them, and a preset's binding gives a control that lost its id a
// new one under the same label. Internal to the engine; callers include QLPatchRenderer.h.

namespace quorlane {

// Labels of the 23 controls, in the order in which init allocates them.
inline constexpr const char* kActivationLabel = "Patch Activator";
inline constexpr const char* kVolumeLabel = "Volume";
inline constexpr const char* kPitchLabel = "Pitch";

}   // namespace quorlane
