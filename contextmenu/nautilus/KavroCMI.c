/* KavroCMI: the file manager's contextual menu for Kavro. A small module with no Qt
 * inside the file manager's process: what to offer and what to send is decided by
 * kavro-cmi-helper, started with a fixed argument list and read back. The helper takes
 * longer to start than the file manager waits for a menu, so the module asks ahead for the
 * folders the file manager shows, and a menu answers from what is known. */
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
/* The file manager shows no menu until its providers answer. A selection with a known
 * answer gets it at once, and a fresh answer is asked for the next menu; one with none
 * waits for the helper this long at most. A helper that answers later (a busy or hung
 * service, a slow start) still finishes in the background, and its answer stands in for the
 * next menu of the same selection for a while. */
#define KAVRO_CMI_ANSWER_WAIT_US (80 * 1000)
#define KAVRO_CMI_ANSWER_KEPT_US (10 * 60 * G_USEC_PER_SEC)
/* A folder shown again within this time is not asked about again ahead of its menu. */
#define KAVRO_CMI_ANSWER_FRESH_US (10 * G_USEC_PER_SEC)
/* Helpers still running for earlier menus: no more are started beyond these. */
#define KAVRO_CMI_MAX_RUNNING 4
/* Selections whose answers are kept: a folder view's worth. */
#define KAVRO_CMI_MAX_KEPT 512
/* Folders asked about by one helper ahead of their menus; the rest wait for the next. */
#define KAVRO_CMI_AHEAD_BATCH 64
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

static void kavro_cmi_forget(char **paths);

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
    kavro_cmi_forget(paths);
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

/* A running helper's output, read while the menu waits and then on the main loop. */
typedef struct KavroCMIReader KavroCMIReader;
struct KavroCMIReader {
    int fd;           /* the running helper's output; -1 when none runs */
    guint watch;      /* reads the rest on the main loop once nobody waits */
    GString *partial; /* what the running helper wrote so far */
    /* Called once the output ended (whole) or failed, with what came in partial. */
    void (*finished)(KavroCMIReader *reader, gboolean whole);
};

/* The helper's answers for one selection: the one being read, and the last whole one. */
typedef struct {
    KavroCMIReader reader; /* first: the reader is the answers */
    char **paths;          /* the selection */
    char *answer;          /* the last whole answer, NULL before the first */
    gint64 answered_at;    /* when it came */
    guint refresh_call;    /* asks for a fresh answer once the menu is shown */
} KavroCMIAnswers;

/* One helper asking ahead for the menus of the folders shown, one folder a selection. */
typedef struct {
    KavroCMIReader reader; /* first */
    char **paths;
} KavroCMIAhead;

/* Selection (its paths, one a line) to its answers. Only the file manager's main thread
 * reaches any of this. */
static GHashTable *kavro_cmi_answers = NULL;
static int kavro_cmi_running = 0;
/* Folders shown whose menus are to be asked ahead, the helper doing it, and the call that
 * starts it once the file manager has shown what it shows now. */
static GHashTable *kavro_cmi_shown = NULL;
static KavroCMIAhead *kavro_cmi_ahead = NULL;
static guint kavro_cmi_ahead_call = 0;

static void kavro_cmi_reader_stop(KavroCMIReader *reader)
{
    if (reader->watch) {
        g_source_remove(reader->watch);
        reader->watch = 0;
    }
    if (reader->fd >= 0) {
        close(reader->fd);
        reader->fd = -1;
        --kavro_cmi_running;
    }
    if (reader->partial) {
        g_string_free(reader->partial, TRUE);
        reader->partial = NULL;
    }
}

static void kavro_cmi_answers_free(gpointer data)
{
    KavroCMIAnswers *answers = data;
    kavro_cmi_reader_stop(&answers->reader);
    if (answers->refresh_call)
        g_source_remove(answers->refresh_call);
    g_strfreev(answers->paths);
    g_free(answers->answer);
    g_free(answers);
}

static void kavro_cmi_ask_ahead_later(void);

/* Reads what the helper wrote; finishes at the end of its output. FALSE once finished:
 * the reader may be gone then (an ask-ahead helper's is freed when it finishes). */
static gboolean kavro_cmi_read(KavroCMIReader *reader)
{
    char buffer[4096];
    for (;;) {
        const ssize_t n = read(reader->fd, buffer, sizeof buffer);
        if (n > 0) {
            g_string_append_len(reader->partial, buffer, n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return TRUE;
        if (reader->watch) {
            g_source_remove(reader->watch);
            reader->watch = 0;
        }
        close(reader->fd);
        reader->fd = -1;
        --kavro_cmi_running;
        reader->finished(reader, n == 0);
        /* A helper fewer: folders shown meanwhile may be asked about now. */
        kavro_cmi_ask_ahead_later();
        return FALSE;
    }
}

static gboolean kavro_cmi_read_later(int fd, GIOCondition condition, gpointer data)
{
    KavroCMIReader *reader = data;
    /* The source ends by its answer here, not by the reader's end. */
    const guint watch = reader->watch;
    reader->watch = 0;
    if (!kavro_cmi_read(reader))
        return G_SOURCE_REMOVE;
    reader->watch = watch;
    return G_SOURCE_CONTINUE;
}

/* Leaves the rest of the running helper's output to the main loop. */
static void kavro_cmi_read_on_main_loop(KavroCMIReader *reader)
{
    if (reader->fd >= 0 && !reader->watch)
        reader->watch = g_unix_fd_add(reader->fd, G_IO_IN | G_IO_HUP | G_IO_ERR, kavro_cmi_read_later, reader);
}

/* Starts the helper with the command for the paths; FALSE when it cannot be started. */
static gboolean kavro_cmi_start(KavroCMIReader *reader, const char *command, char **paths)
{
    GPtrArray *argv = kavro_cmi_arguments(command, NULL, paths);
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
    reader->fd = fd;
    reader->partial = g_string_new(NULL);
    ++kavro_cmi_running;
    return TRUE;
}

static void kavro_cmi_answer(KavroCMIAnswers *answers, const char *answer)
{
    g_free(answers->answer);
    answers->answer = g_strdup(answer);
    answers->answered_at = g_get_monotonic_time();
}

static void kavro_cmi_selection_finished(KavroCMIReader *reader, gboolean whole)
{
    KavroCMIAnswers *answers = (KavroCMIAnswers *)reader;
    if (whole)
        kavro_cmi_answer(answers, reader->partial->str);
    g_string_free(reader->partial, TRUE);
    reader->partial = NULL;
}

/* Waits for the running helper's whole answer until the deadline, then leaves the rest to
 * the main loop. */
static void kavro_cmi_wait(KavroCMIReader *reader, gint64 deadline)
{
    while (reader->fd >= 0) {
        const gint64 left = deadline - g_get_monotonic_time();
        if (left <= 0)
            break;
        struct pollfd ready = {reader->fd, POLLIN, 0};
        const int n = poll(&ready, 1, (int)((left + 999) / 1000));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        kavro_cmi_read(reader);
    }
    kavro_cmi_read_on_main_loop(reader);
}

/* Forgets answers older than they may stand in, and the oldest beyond the bound, except
 * those whose helper still runs. */
static void kavro_cmi_prune(gint64 now)
{
    GHashTableIter it;
    gpointer key, value;
    g_hash_table_iter_init(&it, kavro_cmi_answers);
    while (g_hash_table_iter_next(&it, &key, &value)) {
        KavroCMIAnswers *answers = value;
        if (answers->reader.fd < 0 && (!answers->answer || now - answers->answered_at > KAVRO_CMI_ANSWER_KEPT_US))
            g_hash_table_iter_remove(&it);
    }
    while (g_hash_table_size(kavro_cmi_answers) > KAVRO_CMI_MAX_KEPT) {
        const char *oldest = NULL;
        gint64 oldest_at = G_MAXINT64;
        g_hash_table_iter_init(&it, kavro_cmi_answers);
        while (g_hash_table_iter_next(&it, &key, &value)) {
            KavroCMIAnswers *answers = value;
            if (answers->reader.fd < 0 && answers->answered_at < oldest_at) {
                oldest = key;
                oldest_at = answers->answered_at;
            }
        }
        if (!oldest)
            break;
        g_hash_table_remove(kavro_cmi_answers, oldest);
    }
}

static KavroCMIAnswers *kavro_cmi_answers_for(char **paths)
{
    if (!kavro_cmi_answers)
        kavro_cmi_answers = g_hash_table_new_full(g_str_hash, g_str_equal, g_free, kavro_cmi_answers_free);
    char *selection = g_strjoinv("\n", paths);
    KavroCMIAnswers *answers = g_hash_table_lookup(kavro_cmi_answers, selection);
    if (!answers) {
        answers = g_new0(KavroCMIAnswers, 1);
        answers->reader.fd = -1;
        answers->reader.finished = kavro_cmi_selection_finished;
        answers->paths = g_strdupv(paths);
        g_hash_table_insert(kavro_cmi_answers, selection, answers);
    } else {
        g_free(selection);
    }
    return answers;
}

/* Starts the helper for a fresh answer of the selection unless one runs for it already. */
static void kavro_cmi_ask(KavroCMIAnswers *answers)
{
    if (answers->reader.fd < 0 && kavro_cmi_running < KAVRO_CMI_MAX_RUNNING)
        kavro_cmi_start(&answers->reader, "examine", answers->paths);
}

static gboolean kavro_cmi_refresh(gpointer data)
{
    KavroCMIAnswers *answers = data;
    answers->refresh_call = 0;
    kavro_cmi_ask(answers);
    kavro_cmi_read_on_main_loop(&answers->reader);
    return G_SOURCE_REMOVE;
}

/* A command changes what the service knows of the selection: its next menu waits for a
 * fresh answer instead of showing the one from before. */
static void kavro_cmi_forget(char **paths)
{
    if (!kavro_cmi_answers)
        return;
    char *selection = g_strjoinv("\n", paths);
    KavroCMIAnswers *answers = g_hash_table_lookup(kavro_cmi_answers, selection);
    if (answers) {
        g_free(answers->answer);
        answers->answer = NULL;
    }
    g_free(selection);
}

static gboolean kavro_cmi_is_known(const KavroCMIAnswers *answers, gint64 now, gint64 within)
{
    return answers && answers->answer && now - answers->answered_at <= within;
}

static gboolean kavro_cmi_ask_ahead(gpointer unused);

/* The ask-ahead helper's lines: "<index of the folder>" once for each folder it decided
 * for, then "<index>\t<item line of the folder's answer>". */
static void kavro_cmi_ahead_finished(KavroCMIReader *reader, gboolean whole)
{
    KavroCMIAhead *ahead = (KavroCMIAhead *)reader;
    const guint count = g_strv_length(ahead->paths);
    if (whole) {
        GString **answers = g_new0(GString *, count);
        char **lines = g_strsplit(reader->partial->str, "\n", -1);
        for (char **line = lines; *line; ++line) {
            char *rest = NULL;
            const guint64 index = g_ascii_strtoull(*line, &rest, 10);
            if (rest == *line || index >= count || (*rest != '\0' && *rest != '\t'))
                continue;
            if (!answers[index])
                answers[index] = g_string_new(NULL);
            if (*rest == '\t')
                g_string_append_printf(answers[index], "%s\n", rest + 1);
        }
        g_strfreev(lines);
        for (guint i = 0; i < count; ++i) {
            if (!answers[i])
                continue;
            char *selection[] = {ahead->paths[i], NULL};
            kavro_cmi_answer(kavro_cmi_answers_for(selection), answers[i]->str);
            g_string_free(answers[i], TRUE);
        }
        g_free(answers);
    }
    g_string_free(reader->partial, TRUE);
    g_strfreev(ahead->paths);
    g_free(ahead);
    kavro_cmi_ahead = NULL;
}

/* Asks about the folders shown once the file manager is idle, unless a helper does already. */
static void kavro_cmi_ask_ahead_later(void)
{
    if (kavro_cmi_shown && g_hash_table_size(kavro_cmi_shown) > 0 && !kavro_cmi_ahead_call && !kavro_cmi_ahead)
        kavro_cmi_ahead_call = g_idle_add(kavro_cmi_ask_ahead, NULL);
}

/* Starts one helper for the folders shown that have no fresh answer. */
static gboolean kavro_cmi_ask_ahead(gpointer unused)
{
    kavro_cmi_ahead_call = 0;
    if (kavro_cmi_ahead || kavro_cmi_running >= KAVRO_CMI_MAX_RUNNING)
        return G_SOURCE_REMOVE; /* asked again when a running helper ends */
    const gint64 now = g_get_monotonic_time();
    GPtrArray *paths = g_ptr_array_new();
    GHashTableIter it;
    gpointer key;
    g_hash_table_iter_init(&it, kavro_cmi_shown);
    while (paths->len < KAVRO_CMI_AHEAD_BATCH && g_hash_table_iter_next(&it, &key, NULL)) {
        KavroCMIAnswers *known = kavro_cmi_answers ? g_hash_table_lookup(kavro_cmi_answers, key) : NULL;
        if (!kavro_cmi_is_known(known, now, KAVRO_CMI_ANSWER_FRESH_US) && !(known && known->reader.fd >= 0))
            g_ptr_array_add(paths, g_strdup(key));
        g_hash_table_iter_remove(&it);
    }
    g_ptr_array_add(paths, NULL);
    char **batch = (char **)g_ptr_array_free(paths, FALSE);
    if (!batch[0]) {
        g_strfreev(batch);
        return G_SOURCE_REMOVE;
    }
    KavroCMIAhead *ahead = g_new0(KavroCMIAhead, 1);
    ahead->reader.fd = -1;
    ahead->reader.finished = kavro_cmi_ahead_finished;
    ahead->paths = batch;
    if (!kavro_cmi_start(&ahead->reader, "examine-each", batch)) {
        g_strfreev(batch);
        g_free(ahead);
        return G_SOURCE_REMOVE;
    }
    kavro_cmi_ahead = ahead;
    kavro_cmi_read_on_main_loop(&ahead->reader);
    return G_SOURCE_REMOVE;
}

/* The file manager asks for the extra facts of every item it shows: a local folder among
 * them is asked about ahead of its menu, once the file manager is idle again, all of them
 * by one helper. */
static NautilusOperationResult kavro_cmi_update_file_info(NautilusInfoProvider *provider, NautilusFileInfo *file,
                                                          GClosure *update_complete, NautilusOperationHandle **handle)
{
    if (!nautilus_file_info_is_directory(file))
        return NAUTILUS_OPERATION_COMPLETE;
    GFile *location = nautilus_file_info_get_location(file);
    char *path = location ? g_file_get_path(location) : NULL;
    if (location)
        g_object_unref(location);
    if (!path)
        return NAUTILUS_OPERATION_COMPLETE;
    if (!kavro_cmi_shown)
        kavro_cmi_shown = g_hash_table_new_full(g_str_hash, g_str_equal, g_free, NULL);
    g_hash_table_add(kavro_cmi_shown, path);
    kavro_cmi_ask_ahead_later();
    return NAUTILUS_OPERATION_COMPLETE;
}

static void kavro_cmi_cancel_update(NautilusInfoProvider *provider, NautilusOperationHandle *handle)
{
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
    if (kavro_cmi_answers)
        kavro_cmi_prune(now);
    KavroCMIAnswers *answers = kavro_cmi_answers_for(paths);
    /* A selection with a known answer gets it at once, and a fresh answer is asked for the
     * next menu once this one is shown. Only a selection with no answer yet keeps the menu
     * waiting, for a helper started now or still running for it. */
    if (kavro_cmi_is_known(answers, now, KAVRO_CMI_ANSWER_KEPT_US)) {
        if (!answers->refresh_call)
            answers->refresh_call = g_idle_add(kavro_cmi_refresh, answers);
    } else {
        kavro_cmi_ask(answers);
        kavro_cmi_wait(&answers->reader, now + KAVRO_CMI_ANSWER_WAIT_US);
    }
    GList *items = kavro_cmi_is_known(answers, g_get_monotonic_time(), KAVRO_CMI_ANSWER_KEPT_US)
                       ? kavro_cmi_items(answers->answer, paths)
                       : NULL;
    if (!answers->answer && answers->reader.fd < 0) {
        char *selection = g_strjoinv("\n", paths);
        g_hash_table_remove(kavro_cmi_answers, selection);
        g_free(selection);
    }
    g_strfreev(paths);
    return items;
}

static void kavro_cmi_menu_provider_init(gpointer g_iface, gpointer unused)
{
    NautilusMenuProviderInterface *iface = g_iface;
    iface->get_file_items = kavro_cmi_get_file_items;
}

static void kavro_cmi_info_provider_init(gpointer g_iface, gpointer unused)
{
    NautilusInfoProviderInterface *iface = g_iface;
    iface->update_file_info = kavro_cmi_update_file_info;
    iface->cancel_update = kavro_cmi_cancel_update;
}

static void kavro_cmi_register_type(GTypeModule *module)
{
    static const GTypeInfo info = {
        sizeof(KavroCMIClass), NULL, NULL, NULL, NULL, NULL, sizeof(KavroCMI), 0, NULL, NULL,
    };
    static const GInterfaceInfo menu_provider = {kavro_cmi_menu_provider_init, NULL, NULL};
    static const GInterfaceInfo info_provider = {kavro_cmi_info_provider_init, NULL, NULL};
    kavro_cmi_type = g_type_module_register_type(module, G_TYPE_OBJECT, "KavroCMI", &info, 0);
    g_type_module_add_interface(module, kavro_cmi_type, NAUTILUS_TYPE_MENU_PROVIDER, &menu_provider);
    g_type_module_add_interface(module, kavro_cmi_type, NAUTILUS_TYPE_INFO_PROVIDER, &info_provider);
}

KAVRO_CMI_EXPORT void nautilus_module_initialize(GTypeModule *module)
{
    kavro_cmi_register_type(module);
}

KAVRO_CMI_EXPORT void nautilus_module_shutdown(void)
{
    /* No reading or call left on the main loop for a module that goes. */
    if (kavro_cmi_ahead_call) {
        g_source_remove(kavro_cmi_ahead_call);
        kavro_cmi_ahead_call = 0;
    }
    if (kavro_cmi_ahead) {
        kavro_cmi_reader_stop(&kavro_cmi_ahead->reader);
        g_strfreev(kavro_cmi_ahead->paths);
        g_free(kavro_cmi_ahead);
        kavro_cmi_ahead = NULL;
    }
    if (kavro_cmi_shown) {
        g_hash_table_destroy(kavro_cmi_shown);
        kavro_cmi_shown = NULL;
    }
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
