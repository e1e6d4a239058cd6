/* KavroCMI: the file manager's contextual menu for Kavro. A small module with no Qt
 * inside the file manager's process: what to offer and what to send is decided by
 * kavro-cmi-helper, started with a fixed argument list and read back. */
#include <nautilus-extension.h>

#include <gio/gio.h>
#include <glib.h>
#include <glib-unix.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#define KAVRO_CMI_HELPER "/opt/kavro/libexec/kavro-cmi-helper"
#define KAVRO_CMI_COMMAND_KEY "kavro-cmi-command"
#define KAVRO_CMI_PATHS_KEY "kavro-cmi-paths"
#define KAVRO_CMI_SEPARATOR 1
/* The file manager shows no menu until its providers answer: the helper's answer is
 * waited for this long at most. A helper that answers later (a busy or hung service, a slow
 * start) still finishes in the background, and its answer stands in for the next menu of the
 * same selection for a while; an earlier answer does the same. */
#define KAVRO_CMI_ANSWER_WAIT_US (80 * 1000)
#define KAVRO_CMI_ANSWER_KEPT_US (30 * G_USEC_PER_SEC)
/* Helpers still running for earlier menus: no more are started beyond these. */
#define KAVRO_CMI_MAX_RUNNING 4
/* Selections whose answers are kept. */
#define KAVRO_CMI_MAX_KEPT 32
/* Only the entry points the file manager looks up leave the module. */
#define KAVRO_CMI_EXPORT __attribute__((visibility("default")))

typedef struct {
    GObject parent;
} KavroCMI;

typedef struct {
    GObjectClass parent_class;
} KavroCMIClass;

static GType kavro_cmi_type = 0;

/* The helper beside the daemons; tests run under a root of their own (KAVRO_ROOT). */
static char *kavro_cmi_helper_path(void)
{
    const char *root = g_getenv("KAVRO_ROOT");
    return g_strconcat(root ? root : "", KAVRO_CMI_HELPER, NULL);
}

/* helper, the command word, optionally an id, then the local paths of the selection. */
static GPtrArray *kavro_cmi_arguments(const char *command, const char *id, char **paths)
{
    GPtrArray *argv = g_ptr_array_new_with_free_func(g_free);
    g_ptr_array_add(argv, kavro_cmi_helper_path());
    g_ptr_array_add(argv, g_strdup(command));
    if (id)
        g_ptr_array_add(argv, g_strdup(id));
    for (char **path = paths; *path; ++path)
        g_ptr_array_add(argv, g_strdup(*path));
    g_ptr_array_add(argv, NULL);
    return argv;
}

static void kavro_cmi_activate(NautilusMenuItem *item, gpointer unused)
{
    char **paths = g_object_get_data(G_OBJECT(item), KAVRO_CMI_PATHS_KEY);
    const char *id = g_object_get_data(G_OBJECT(item), KAVRO_CMI_COMMAND_KEY);
    GPtrArray *argv = kavro_cmi_arguments("run", id, paths);
    GError *error = NULL;
    /* One-way: the file manager does not wait for the service. */
    if (!g_spawn_async(NULL, (char **)argv->pdata, NULL, G_SPAWN_STDOUT_TO_DEV_NULL | G_SPAWN_STDERR_TO_DEV_NULL,
                       NULL, NULL, NULL, &error)) {
        g_warning("KavroCMI: cannot start the helper: %s", error->message);
        g_error_free(error);
    }
    g_ptr_array_unref(argv);
}

/* The selection's local paths; NULL when an item has none (a remote location). */
static char **kavro_cmi_local_paths(GList *files)
{
    GPtrArray *paths = g_ptr_array_new();
    for (GList *l = files; l; l = l->next) {
        GFile *location = nautilus_file_info_get_location(NAUTILUS_FILE_INFO(l->data));
        char *path = location ? g_file_get_path(location) : NULL;
        if (location)
            g_object_unref(location);
        if (path)
            g_ptr_array_add(paths, path);
    }
    g_ptr_array_add(paths, NULL);
    return (char **)g_ptr_array_free(paths, FALSE);
}

/* The helper's answers for one selection: the one being read, and the last whole one. */
typedef struct {
    int fd;             /* the running helper's output; -1 when none runs */
    guint watch;        /* reads the rest on the main loop once the menu stopped waiting */
    GString *partial;   /* what the running helper wrote so far */
    char *answer;       /* the last whole answer, NULL before the first */
    gint64 answered_at; /* when it came */
} KavroCMIAnswers;

/* Selection (its paths, one a line) to its answers. Only the file manager's main thread
 * reaches it. */
static GHashTable *kavro_cmi_answers = NULL;
static int kavro_cmi_running = 0;

static void kavro_cmi_answers_free(gpointer data)
{
    KavroCMIAnswers *answers = data;
    if (answers->watch)
        g_source_remove(answers->watch);
    if (answers->fd >= 0) {
        close(answers->fd);
        --kavro_cmi_running;
    }
    if (answers->partial)
        g_string_free(answers->partial, TRUE);
    g_free(answers->answer);
    g_free(answers);
}

static void kavro_cmi_finish(KavroCMIAnswers *answers, gboolean whole)
{
    if (answers->watch) {
        g_source_remove(answers->watch);
        answers->watch = 0;
    }
    close(answers->fd);
    answers->fd = -1;
    --kavro_cmi_running;
    if (whole) {
        g_free(answers->answer);
        answers->answer = g_strdup(answers->partial->str);
        answers->answered_at = g_get_monotonic_time();
    }
    g_string_free(answers->partial, TRUE);
    answers->partial = NULL;
}

/* Reads what the helper wrote; finishes at the end of its output. */
static void kavro_cmi_read(KavroCMIAnswers *answers)
{
    char buffer[4096];
    for (;;) {
        const ssize_t n = read(answers->fd, buffer, sizeof buffer);
        if (n > 0) {
            g_string_append_len(answers->partial, buffer, n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return;
        kavro_cmi_finish(answers, n == 0);
        return;
    }
}

static gboolean kavro_cmi_read_later(int fd, GIOCondition condition, gpointer data)
{
    KavroCMIAnswers *answers = data;
    /* The source ends by its answer here, not by kavro_cmi_finish. */
    const guint watch = answers->watch;
    answers->watch = 0;
    kavro_cmi_read(answers);
    if (answers->fd < 0)
        return G_SOURCE_REMOVE;
    answers->watch = watch;
    return G_SOURCE_CONTINUE;
}

/* Starts the helper for the selection; FALSE when it cannot be started. */
static gboolean kavro_cmi_start(KavroCMIAnswers *answers, char **paths)
{
    GPtrArray *argv = kavro_cmi_arguments("examine", NULL, paths);
    GError *error = NULL;
    int fd = -1;
    /* Not reaped here: without G_SPAWN_DO_NOT_REAP_CHILD the helper is nobody's child for long. */
    const gboolean started = g_spawn_async_with_pipes(NULL, (char **)argv->pdata, NULL, G_SPAWN_STDERR_TO_DEV_NULL,
                                                      NULL, NULL, NULL, NULL, &fd, NULL, &error);
    g_ptr_array_unref(argv);
    if (!started) {
        g_warning("KavroCMI: cannot run the helper: %s", error->message);
        g_error_free(error);
        return FALSE;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    fcntl(fd, F_SETFD, FD_CLOEXEC);
    answers->fd = fd;
    answers->partial = g_string_new(NULL);
    ++kavro_cmi_running;
    return TRUE;
}

/* Waits for the running helper's whole answer until the deadline, then leaves the rest to
 * the main loop. */
static void kavro_cmi_wait(KavroCMIAnswers *answers, gint64 deadline)
{
    while (answers->fd >= 0) {
        const gint64 left = deadline - g_get_monotonic_time();
        if (left <= 0)
            break;
        struct pollfd ready = {answers->fd, POLLIN, 0};
        const int n = poll(&ready, 1, (int)((left + 999) / 1000));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        kavro_cmi_read(answers);
    }
    if (answers->fd >= 0 && !answers->watch)
        answers->watch = g_unix_fd_add(answers->fd, G_IO_IN | G_IO_HUP | G_IO_ERR, kavro_cmi_read_later, answers);
}

/* Forgets answers older than they may stand in, and the oldest beyond the bound, except
 * those whose helper still runs. */
static void kavro_cmi_prune(gint64 now)
{
    GHashTableIter it;
    gpointer key, value;
    const char *oldest = NULL;
    gint64 oldest_at = G_MAXINT64;
    g_hash_table_iter_init(&it, kavro_cmi_answers);
    while (g_hash_table_iter_next(&it, &key, &value)) {
        KavroCMIAnswers *answers = value;
        if (answers->fd >= 0)
            continue;
        if (!answers->answer || now - answers->answered_at > KAVRO_CMI_ANSWER_KEPT_US) {
            g_hash_table_iter_remove(&it);
        } else if (answers->answered_at < oldest_at) {
            oldest = key;
            oldest_at = answers->answered_at;
        }
    }
    if (oldest && g_hash_table_size(kavro_cmi_answers) > KAVRO_CMI_MAX_KEPT)
        g_hash_table_remove(kavro_cmi_answers, oldest);
}

/* The menu items of an answer, one a line: "<command id>\t<1 enabled, 0 disabled>\t<title>". */
static GList *kavro_cmi_items(const char *answer, char **paths)
{
    GList *items = NULL;
    char **lines = g_strsplit(answer, "\n", -1);
    for (char **line = lines; *line; ++line) {
        char **fields = g_strsplit(*line, "\t", 3);
        if (g_strv_length(fields) == 3 && atoi(fields[0]) != KAVRO_CMI_SEPARATOR) {
            char *name = g_strdup_printf("KavroCMI::Command%s", fields[0]);
            NautilusMenuItem *item = nautilus_menu_item_new(name, fields[2], NULL, NULL);
            g_object_set(item, "sensitive", strcmp(fields[1], "1") == 0, NULL);
            g_object_set_data_full(G_OBJECT(item), KAVRO_CMI_COMMAND_KEY, g_strdup(fields[0]), g_free);
            g_object_set_data_full(G_OBJECT(item), KAVRO_CMI_PATHS_KEY, g_strdupv(paths), (GDestroyNotify)g_strfreev);
            g_signal_connect(item, "activate", G_CALLBACK(kavro_cmi_activate), NULL);
            items = g_list_append(items, item);
            g_free(name);
        }
        g_strfreev(fields);
    }
    g_strfreev(lines);
    return items;
}

static GList *kavro_cmi_get_file_items(NautilusMenuProvider *provider, GList *files)
{
    const gint64 now = g_get_monotonic_time();
    char **paths = kavro_cmi_local_paths(files);
    if (!paths[0]) {
        g_strfreev(paths);
        return NULL;
    }
    if (!kavro_cmi_answers)
        kavro_cmi_answers = g_hash_table_new_full(g_str_hash, g_str_equal, g_free, kavro_cmi_answers_free);
    kavro_cmi_prune(now);
    char *selection = g_strjoinv("\n", paths);
    KavroCMIAnswers *answers = g_hash_table_lookup(kavro_cmi_answers, selection);
    if (!answers) {
        answers = g_new0(KavroCMIAnswers, 1);
        answers->fd = -1;
        g_hash_table_insert(kavro_cmi_answers, g_strdup(selection), answers);
    }
    /* A fresh answer each time; a helper still running for this selection is waited for
     * instead of starting another. */
    if (answers->fd < 0 && kavro_cmi_running < KAVRO_CMI_MAX_RUNNING)
        kavro_cmi_start(answers, paths);
    kavro_cmi_wait(answers, now + KAVRO_CMI_ANSWER_WAIT_US);
    const gboolean kept = answers->answer && g_get_monotonic_time() - answers->answered_at <= KAVRO_CMI_ANSWER_KEPT_US;
    GList *items = kept ? kavro_cmi_items(answers->answer, paths) : NULL;
    if (!answers->answer && answers->fd < 0)
        g_hash_table_remove(kavro_cmi_answers, selection);
    g_free(selection);
    g_strfreev(paths);
    return items;
}

static void kavro_cmi_menu_provider_init(gpointer g_iface, gpointer unused)
{
    NautilusMenuProviderInterface *iface = g_iface;
    iface->get_file_items = kavro_cmi_get_file_items;
}

static void kavro_cmi_register_type(GTypeModule *module)
{
    static const GTypeInfo info = {
        sizeof(KavroCMIClass), NULL, NULL, NULL, NULL, NULL, sizeof(KavroCMI), 0, NULL, NULL,
    };
    static const GInterfaceInfo menu_provider = {kavro_cmi_menu_provider_init, NULL, NULL};
    kavro_cmi_type = g_type_module_register_type(module, G_TYPE_OBJECT, "KavroCMI", &info, 0);
    g_type_module_add_interface(module, kavro_cmi_type, NAUTILUS_TYPE_MENU_PROVIDER, &menu_provider);
}

KAVRO_CMI_EXPORT void nautilus_module_initialize(GTypeModule *module)
{
    kavro_cmi_register_type(module);
}

KAVRO_CMI_EXPORT void nautilus_module_shutdown(void)
{
    /* No reading left on the main loop for a module that goes. */
    if (kavro_cmi_answers) {
        g_hash_table_destroy(kavro_cmi_answers);
        kavro_cmi_answers = NULL;
    }
}

KAVRO_CMI_EXPORT void nautilus_module_list_types(const GType **types, int *num_types)
{
    static GType type_list[1];
    type_list[0] = kavro_cmi_type;
    *types = type_list;
    *num_types = 1;
}
