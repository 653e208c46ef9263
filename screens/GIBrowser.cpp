/*
 * Turns key presses and mouse messages into calls on the BrowserControls view given to Init.
 * OnInput keeps no state of its own but the last mouse sample: entry, camera and display switches
 * are all changed through the view. Keys act at once, while drags are scaled by the UI scale so
 * that they feel alike at each size. Escape ends the view's life and this screen's, so it must be
 * the last thing a call does.
 */
#include "screens/GIBrowser.h"

#include "engine/DApplication.h"
#include "engine/DConstants.h"
#include "engine/DSpace.h"
#include "platform/PKeys.h"
#include "platform/PMsg.h"
#include "screens/BrowserControls.h"
#include "gui/GuiHost.h"

#include <algorithm>

bool GIBrowser::Init(BrowserControls* v)
{
    view = v;
    return v && GIInterface::Init();
}

bool GIBrowser::OnInput(uint32_t msg, uint32_t wParam, int32_t)
{
    BrowserControls* v = view;
    if (!v)
        return false;
    DApplication* app = GuiHost::HostApplication();
    const float s = space && space->uiScale > 0.0f ? space->uiScale : 1.0f;
    switch (msg) {
    case WM_KEYDOWN: {
        const uint32_t key = wParam & 0xFFFF;
        const bool ctrl = (wParam & DApplication::ModCtrl) != 0;
        const int last = v->EntryCount() - 1;
        switch (key) {
        case VK_ESCAPE:
            // Cleared before the delete, so input arriving while the view is torn down stops at
            // the null check above. After the delete no member may be touched.
            view = nullptr;
            delete v; // this screen goes with it
            return true;
        case VK_SPACE: v->TryExplosion(); break;
        // The index goes out unclamped: on entry 0 this asks for -1, and with no entries End asks
        // for -1 too.
        case VK_PRIOR: v->Select(v->CurrentEntry() - 1); break;
        case VK_NEXT: v->Select(v->CurrentEntry() + 1); break;
        case VK_HOME: v->Select(0); break;
        case VK_END: v->Select(last); break;
        case 'E': v->ToggleEngines(); break;
        case 'L': v->ToggleLights(); break;
        case 'S': v->ToggleShield(); break;
        case VK_ADD: {
            const float d[3] = {0.0f, 0.0f, -0.7f};
            v->MoveCamera(d, false);
            break;
        }
        case VK_SUBTRACT: {
            const float d[3] = {0.0f, 0.0f, 0.7f};
            v->MoveCamera(d, false);
            break;
        }
        case VK_DIVIDE: v->CycleBlending(); break;
        default:
            if (key >= '1' && key <= '9')
                v->PlayAnimation(int(key - '1'), ctrl);
            break;
        }
        return true;
    }
    case WM_MOUSEMOVE: {
        if (!app)
            return false;
        // A move reaches the screen twice (its window's hover pass and the input the GUI
        // left): it counts once.
        const int32_t move[5] = {app->mouseX, app->mouseY, app->prevMouseX, app->prevMouseY, app->mouseButtons};
        // The buttons are part of the sample, so a press or release at an unchanged position still
        // counts as new.
        const bool repeated = std::equal(move, move + 5, lastMove);
        std::copy(move, move + 5, lastMove);
        if (repeated)
            return false;
        const float dx = float(app->mouseX - app->prevMouseX);
        const float dy = float(app->mouseY - app->prevMouseY);
        const bool left = (app->mouseButtons & 1) != 0, right = (app->mouseButtons & 2) != 0;
        if (right && left) {
            const float d[3] = {0.0f, 0.0f, dy / s / 70.0f};
            v->MoveCamera(d, false);
        } else if (right) {
            // At scale 1 a drag of 400 pixels gives pi; at scale 2 it takes 800. Vertical movement
            // feeds the first component, horizontal the second.
            const float k = kPi / 400.0f / s;
            const float d[3] = {dy * k, dx * k, 0.0f};
            v->MoveCamera(d, (app->keyModifiers & DApplication::ModCtrl) != 0);
        }
        return false;
    }
    case WM_MOUSEWHEEL: {
        // The high word is signed: 0xFF88 must read as -120, not 65416. A wheel value of 120 gives
        // -0.3, the same sign as keypad plus.
        const float wheel = float(int16_t(uint16_t(wParam >> 16)));
        const float d[3] = {0.0f, 0.0f, -wheel * 0.0025f};
        v->MoveCamera(d, false);
        return false;
    }
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_LBUTTONDBLCLK:
        return true;
    default:
        return false;
    }
}
