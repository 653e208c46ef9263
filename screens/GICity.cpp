/*
 * Steers the camera and clock of the city scene that the main view holds. OnShow fetches the scene
 * and the mouse position; until it has found a scene, OnInput takes nothing. Keys, drags and the
 * wheel all become Orbit calls lasting kMoveTime, with turns in the first two components and
 * flight in the third. Leaving goes through OnCommand, which hands the request back to the main
 * view.
 */
#include "screens/GICity.h"

#include "screens/ScreenView.h"
#include "engine/DApplication.h"
#include "engine/DSpace.h"
#include "gui/DGuiWindow.h"
#include "platform/PMsg.h"
#include "tactics/CCity.h"

#include <cstdint>
#include <strings.h>

namespace {

float CityUiScale()
{
    DSpace* s = g_application ? g_application->space : nullptr;
    return s && s->uiScale > 0.0f ? s->uiScale : 1.0f;
}

} // namespace

bool GICity::Init() { return GIInterface::Init() && window != nullptr; }

void GICity::OnShow()
{
    city = ScreenView::Main() ? ScreenView::Main()->CityScene() : nullptr;
    if (g_application) {
        // Starting from the present position keeps the first move from counting all the travel
        // made before the screen was shown.
        lastMouseX = g_application->mouseX;
        lastMouseY = g_application->mouseY;
    }
}

bool GICity::OnInput(uint32_t msg, uint32_t wParam, int32_t)
{
    if (!city)
        return false;
    DCameraController& camera = city->camera;
    switch (msg) {
    case WM_KEYDOWN:
        switch (wParam & 0xFFFFu) {
        case 20: // Caps Lock
            city->paused = !city->paused;
            break;
        case 37: // left
            camera.Orbit(kMoveTime, {0.0f, -kKeyTurn, 0.0f});
            break;
        case 39: // right
            camera.Orbit(kMoveTime, {0.0f, kKeyTurn, 0.0f});
            break;
        case 38: // up
            camera.Orbit(kMoveTime, {0.0f, 0.0f, kKeyFly});
            break;
        case 40: // down
            camera.Orbit(kMoveTime, {0.0f, 0.0f, -kKeyFly});
            break;
        default:
            break;
        }
        return true;
    case WM_MOUSEMOVE: {
        if (!g_application)
            return true;
        const float s = CityUiScale();
        // Measured against the position stored by the last call, so a move delivered twice adds
        // nothing the second time.
        const float dx = float(g_application->mouseX - lastMouseX) / s;
        const float dy = float(g_application->mouseY - lastMouseY) / s;
        // Stored with no button held as well, otherwise a drag would begin with a jump from where
        // the previous one ended.
        lastMouseX = g_application->mouseX;
        lastMouseY = g_application->mouseY;
        const int buttons = g_application->mouseButtons;
        // Tested before the right button alone, which would match here too. At scale 1, 35 pixels
        // down give -10 units; turning, 100 pixels give about 0.785.
        if ((buttons & 2) && (buttons & 1))
            camera.Orbit(kMoveTime, {0.0f, 0.0f, dy * kZoomPerPixel});
        else if (buttons & 2)
            camera.Orbit(kMoveTime, {dy * kTurnPerPixel, dx * kTurnPerPixel, 0.0f});
        return true;
    }
    case WM_MOUSEWHEEL:
        // The signed high word makes backward steps negative: 120 flies 6 units, -120 flies -6.
        camera.Orbit(kMoveTime, {0.0f, 0.0f, float(int16_t(wParam >> 16)) * kZoomPerWheel});
        return true;
    default:
        return false;
    }
}

bool GICity::OnCommand(int code, const char* name, uint32_t event)
{
    // Only the low word of the event holds the code compared here; other commands go to the base
    // class.
    if (name && (event & 0xFFFFu) == 1000 && strcasecmp(name, "cityLeave") == 0) {
        if (ScreenView::Main())
            ScreenView::Main()->LeaveCity();
        return true;
    }
    return GIInterface::OnCommand(code, name, event);
}
