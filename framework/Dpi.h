#pragma once
// Every length of the user interface (geometry, fonts, images) scales through one function of
// the system DPI, which is the identity at 96 DPI. The programs declare system DPI awareness in
// their manifests, so the system reports the real DPI and does not stretch their windows.
namespace fw {

// The system DPI (the screen's vertical logical pixels per inch), read once.
int SystemDpi();
// Replaces the DPI for the rest of the process (tests and the gallery); 0 reads the system again.
void OverrideSystemDpi(int dpi);
// A length given at 96 DPI, in pixels of the system DPI (rounded).
int ScaleDpi(int pixelsAt96);
float ScaleDpiF(float pixelsAt96);
// The factor itself: 1.0 at 96 DPI, 1.5 at 144 DPI.
double DpiScale();

}  // namespace fw
