/* KavroCMI: the file manager's contextual menu for Kavro. A small module with no Qt
 * inside the file manager's process: what to offer and what to send is decided by
 * kavro-cmi-helper, started with a fixed argument list and read back. */
#include <nautilus-extension.h>

#include <gio/gio.h>
#include <glib.h>
#include <stdlib.h>
#include <string.h>

#define KAVRO_CMI_HELPER "/opt/kavro/libexec/kavro-cmi-helper"
#define KAVRO_CMI_COMMAND_KEY "kavro-cmi-command"
#define KAVRO_CMI_PATHS_KEY "kavro-cmi-paths"
#define KAVRO_CMI_SEPARATOR 1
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

static GList *kavro_cmi_get_file_items(NautilusMenuProvider *provider, GList *files)
{
    char **paths = kavro_cmi_local_paths(files);
    if (!paths[0]) {
        g_strfreev(paths);
        return NULL;
    }
    GPtrArray *argv = kavro_cmi_arguments("examine", NULL, paths);
    char *output = NULL;
    int status = 0;
    GError *error = NULL;
    GList *items = NULL;
    if (g_spawn_sync(NULL, (char **)argv->pdata, NULL, G_SPAWN_STDERR_TO_DEV_NULL, NULL, NULL, &output, NULL, &status,
                     &error)
        && g_spawn_check_wait_status(status, NULL)) {
        char **lines = g_strsplit(output, "\n", -1);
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
    } else if (error) {
        g_warning("KavroCMI: cannot run the helper: %s", error->message);
        g_error_free(error);
    }
    g_free(output);
    g_ptr_array_unref(argv);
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
}

KAVRO_CMI_EXPORT void nautilus_module_list_types(const GType **types, int *num_types)
{
    static GType type_list[1];
    type_list[0] = kavro_cmi_type;
    *types = type_list;
    *num_types = 1;
}
