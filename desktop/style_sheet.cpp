// The style sheet of the bar and the popover: a dark, rounded bar with white icons and,
// in top-bar mode, a popover in the desktop theme's colours.

#include "desktop/gtk_state.h"

namespace velto::gtk {
namespace {

// One rule a line here; in the text they follow one another with nothing between them.
constexpr char styleSheet[] =
    ".velto-anchor, .velto-anchor > menubutton, .velto-anchor > menubutton > button { background: transparent; border: "
    "none; box-shadow: none; min-width: 0; min-height: 0; padding: 0; margin: 0; transition: none; }"
    ".velto-bar { background: #29292d; color: white; border-radius: 14px; }"
    ".velto-strip > button, .velto-strip > menubutton > button { color: white; min-width: 30px; min-height: 32px; "
    "padding: 2px; border-radius: 12px; }"
    ".velto-strip > button:disabled { opacity: 0.4; }"
    ".velto-strip > button:hover, .velto-strip > menubutton > button:hover { background: alpha(white,0.14); }"
    ".velto-popup > contents, .velto-popup > arrow { background: #303033; color: #fafafa; border-radius: 18px; }"
    ".velto-popup button { color: #fafafa; }"
    ".velto-popup button:hover { background-color: alpha(white,0.13); }"
    ".velto-row { padding: 6px 10px; border-radius: 10px; }"
    ".velto-current, .velto-current:hover { background: #2861a3; color: white; }"
    ".velto-anchor .velto-popup > contents, .velto-anchor .velto-popup > arrow { background: @theme_bg_color; color: "
    "@theme_fg_color; }"
    ".velto-anchor .velto-popup button { color: @theme_fg_color; background: transparent; box-shadow: none; }"
    ".velto-anchor .velto-popup button:hover { background: alpha(@theme_fg_color,0.10); }"
    ".velto-anchor .velto-popup button.velto-current { background: @theme_selected_bg_color; color: "
    "@theme_selected_fg_color; }"
    ".velto-detail { font-size: 0.87em; opacity: 0.80; }";
static_assert(sizeof styleSheet - 1 == 1408, "the style sheet is one text of 1,408 bytes");

// Top-bar mode sits just above the user's own style sheet so that the theme-coloured
// popover rules win; the bar keeps the application priority.
constexpr guint topBarPriority = GTK_STYLE_PROVIDER_PRIORITY_USER + 1;
constexpr guint barPriority = GTK_STYLE_PROVIDER_PRIORITY_APPLICATION;
static_assert(topBarPriority == 801 && barPriority == 600);

}  // namespace

void installStyleSheet(bool topBar) {
    auto provider = ref(gtk_css_provider_new());
    gtk_css_provider_load_from_data(provider.get(), styleSheet, sizeof styleSheet - 1);
    gtk_style_context_add_provider_for_display(gdk_display_get_default(), GTK_STYLE_PROVIDER(provider.get()),
                                               topBar ? topBarPriority : barPriority);
}

}  // namespace velto::gtk
