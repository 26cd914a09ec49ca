// Validation of a pipe source's name and the terminal command that feeds it.
export const PIPE_NAME_MAX = 32;

/** The first rule the (already trimmed) name breaks, or null when it is usable. */
export function pipeNameError(name: string): string | null {
  if (name === "") return "Name is required";
  if (name.length > PIPE_NAME_MAX) return "Max 32 characters";
  if (!/^[A-Za-z0-9_-]+$/.test(name)) return "Letters, numbers, - and _ only";
  return null;
}

// `-N`: Debian's netcat (OpenBSD's) otherwise keeps the socket open after its input ends, so
// the command never ends and the next writer waits behind it.
export function pipeCommandLine(name: string, helperInstalled: boolean): string {
  return helperInstalled
    ? `your-command 2>&1 | txpipe ${name}`
    : `your-command 2>&1 | nc -N -U ~/.trawlex/pipes/${name}.sock`;
}
