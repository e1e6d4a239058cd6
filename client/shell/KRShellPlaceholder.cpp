// Keeps the shell library non-empty until its first classes arrive.
namespace kavro_shell_placeholder { int unused = 0; }
