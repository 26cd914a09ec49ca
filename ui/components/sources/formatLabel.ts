// Labels for the formats the back end detects; user-defined formats are titled from their name.
export const FORMAT_LABELS: Readonly<Record<string, string>> = {
  json_generic: "JSON",
  pino: "Pino",
  ecs: "ECS",
  docker: "Docker",
  docker_compose: "Docker Compose",
  logfmt: "Logfmt",
  syslog: "Syslog",
  plaintext: "Plain Text",
  nginx_error_log: "Nginx Error",
  access_log: "Access Log",
  apache_error_log: "Apache Error",
  java_log: "Java",
  env_logger: "Env Logger",
};

export function formatLabel(format: string): string {
  if (Object.hasOwn(FORMAT_LABELS, format)) return FORMAT_LABELS[format];
  // Underscores become blanks first, so my_app_log reads "My App Log" rather than "My app log".
  return format.replace(/_/g, " ").replace(/[\p{L}\p{N}_]+/gu, (word) => word[0].toUpperCase() + word.slice(1));
}
