/*
 * Turns the keyboard and mouse messages of the movie screen into changes of the playing sequence:
 * Enter ends it, and a drag pauses it and moves its time.
 */
#include "screens/GIMovie.h"

#include "engine/DApplication.h"
#include "engine/DSpace.h"
#include "platform/PMsg.h"
#include "tactics/MovieSequence.h"

bool GIMovie::OnInput(uint32_t msg, uint32_t wParam, int32_t)
{
    switch (msg) {
    case WM_KEYDOWN:
        if (wParam == 13 && sequence)
            sequence->ended = true;
        return true;
    case WM_MOUSEMOVE:
        if (dragging && sequence && g_application) {
            const float scale = g_application->space && g_application->space->uiScale > 0.0f
                                    ? g_application->space->uiScale
                                    : 1.0f;
            // Measured from the last move this screen took, so that a move that reaches it
            // twice scrubs once.
            const float dx = static_cast<float>(g_application->mouseX - lastX);
            lastX = g_application->mouseX;
            // The step is relative to the current time: with a scale of 1 and a total of 20, a
            // move of 50 pixels seeks 2 forward (50 * 20 * 0.002).
            sequence->Seek(sequence->time + dx / scale * sequence->total * 0.002f);
        }
        return true;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
        if (seekable && sequence) {
            sequence->paused = true;
            dragging = true;
            lastX = g_application ? g_application->mouseX : 0;
        }
        return true;
    case WM_LBUTTONUP:
        // A release resumes the sequence even when no drag was begun.
        if (sequence)
            sequence->paused = false;
        dragging = false;
        return true;
    default:
        return false;
    }
}
