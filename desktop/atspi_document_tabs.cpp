// Telling the tabs of a document editor apart: which tab the window title speaks of,
// and which file a tab shows.
//
// A document tab list wraps every tab in a grouping of its own; the tab's name is the
// document's file name and its description the document's absolute path. Editors put
// the document in the window title as "name", "name - App", "name (dir)" or "name (~/dir)".

#include "desktop/atspi_capture_nodes.h"

#include <cstring>

namespace {

// A tab entry of a document tab list: a grouping whose one child is a page tab.
// Answers that tab (held by the memo), or null.
AtspiAccessible* wrapped_tab(CaptureNodes& nodes, AtspiAccessible* entry) {
    if (nodes.role(entry) != ATSPI_ROLE_GROUPING) return nullptr;
    if (nodes.child_count(entry) != 1) return nullptr;
    AtspiAccessible* tab = nodes.child(entry, 0);
    if (!tab || nodes.role(tab) != ATSPI_ROLE_PAGE_TAB) return nullptr;
    return tab;
}

// `dir` is the home directory or lies below it: the rest after the home directory,
// "/" for the home directory itself; null otherwise.
const char* below_home(const char* dir, const char* home) {
    size_t length = strlen(home);
    if (length == 0 || strncmp(dir, home, length) != 0) return nullptr;
    const char* rest = dir + length;
    if (*rest == '\0') return "/";
    return *rest == '/' ? rest : nullptr;
}

// The title names the document's folder: "name (dir)" or "name (~/rest)".
bool title_names_folder(const char* title, const char* name, const char* path) {
    GText dir(g_path_get_dirname(path));
    GText absolute(g_strdup_printf("%s (%s)", name, dir.get()));
    if (title_matches(title, absolute.get())) return true;
    const char* rest = below_home(dir.get(), g_get_home_dir());
    if (!rest) return false;
    GText tilde(g_strdup_printf("%s (~%s)", name, rest));
    return title_matches(title, tilde.get());
}

int tab_score(CaptureNodes& nodes, AtspiAccessible* tab, const char* title) {
    if (nodes.has_state(tab, ATSPI_STATE_SELECTED)) return 3;
    GText name(atspi_accessible_get_name(tab, nullptr));
    if (!title_matches(title, name.get())) return 0;
    GText path = document_path(tab, name.get());
    if (path && title_names_folder(title, name.get(), path.get())) return 2;
    return 1;
}

}  // namespace

bool title_matches(const char* title, const char* name) {
    if (!title || !name || !*name) return false;
    size_t length = strlen(name);
    if (strncmp(title, name, length) != 0) return false;
    const char* rest = title + length;
    if (*rest == '\0') return true;
    if (rest[0] == ' ' && rest[1] == '(') return true;
    if (rest[0] != ' ' || rest[1] == '\0') return false;
    gunichar next = g_utf8_get_char_validated(rest + 1, -1);
    return next == U'-' || next == U'\u2013' || next == U'\u2014';
}

GText document_path(AtspiAccessible* tab, const char* name) {
    if (!name) return nullptr;
    GText description(atspi_accessible_get_description(tab, nullptr));
    if (!description || !g_path_is_absolute(description.get())) return nullptr;
    GText base(g_path_get_basename(description.get()));
    if (strcmp(base.get(), name) != 0) return nullptr;
    return description;
}

DocumentTabScore best_document_tab(CaptureNodes& nodes, AtspiAccessible* tabList, AtspiAccessible* captured,
                                   const char* title, int64_t deadline) {
    int count = nodes.child_count(tabList);
    if (count < 1 || count > CaptureLimits::maxChildren) return {nullptr, 0, 0};
    AtspiAccessible* best = nullptr;
    int bestScore = 0;
    int32_t tabCount = 0;
    int32_t position = 0;
    for (int i = 0; i < count; ++i) {
        if (g_get_monotonic_time() > deadline) return {nullptr, 0, 0};
        AtspiAccessible* entry = nodes.child(tabList, i);
        if (!entry) continue;
        AtspiAccessible* tab = wrapped_tab(nodes, entry);
        if (!tab) continue;
        ++tabCount;
        if (captured && tab == captured) position = tabCount;
        int score = tab_score(nodes, tab, title);
        if (score > bestScore) {
            bestScore = score;
            best = tab;
        } else if (score == bestScore) {
            best = nullptr;  // a shared score names no tab; a later, higher one still wins
        }
    }
    auto* kept = best ? static_cast<AtspiAccessible*>(g_object_ref(best)) : nullptr;
    return {kept, position, tabCount};
}

DocumentTabScore best_document_tab(AtspiAccessible* tabList, AtspiAccessible* captured, const char* title,
                                   int64_t deadline) {
    CaptureNodes nodes;
    return best_document_tab(nodes, tabList, captured, title, deadline);
}

bool same_document(const VeltoCapture* capture) {
    if (!capture->documentPath) return true;
    GText name(atspi_accessible_get_name(capture->tab, nullptr));
    GText path = document_path(capture->tab, name.get());
    if (!path || strcmp(path.get(), capture->documentPath) != 0) return false;
    struct stat status;
    if (lstat(path.get(), &status) != 0 || !S_ISREG(status.st_mode)) return false;
    return status.st_dev == capture->documentStatus.st_dev && status.st_ino == capture->documentStatus.st_ino;
}
