import { defineConfig } from "vitest/config";
import type { Plugin } from "vite";
import react from "@vitejs/plugin-react";
import tailwindcss from "@tailwindcss/vite";
import { fileURLToPath } from "node:url";

// The app's content-security policy refuses inline scripts, on the development server's page too;
// the React refresh preamble that the React plugin writes into the page inline is loaded from the
// plugin's own module instead, in the same place.
function preambleAsModule(): Plugin {
  return {
    name: "trawlex:preamble-as-module",
    apply: "serve",
    transformIndexHtml: {
      order: "post",
      handler: (html) =>
        html.replace(
          /<script type="module">\s*import \{ injectIntoGlobalHook \}[\s\S]*?<\/script>/,
          '<script type="module" src="/@id/@vitejs/plugin-react/preamble"></script>',
        ),
    },
  };
}

// The shell serves dist/ from trawlex://localhost/, so asset paths are absolute from the origin.
// `npm run dev` serves the page where a development build of the app loads it from.
export default defineConfig({
  plugins: [react(), tailwindcss(), preambleAsModule()],
  server: { host: "localhost", port: 1420, strictPort: true },
  resolve: { alias: { "@": fileURLToPath(new URL(".", import.meta.url)) } },
  build: { outDir: "dist", emptyOutDir: true, target: "es2022", sourcemap: false, chunkSizeWarningLimit: 2000 },
  test: {
    environment: "jsdom",
    include: ["tests/**/*.test.ts", "tests/**/*.test.tsx"],
    setupFiles: ["tests/support/setup.ts"],
    restoreMocks: true,
    // Render tests of the whole shell take seconds on a busy two-core machine.
    testTimeout: 20000,
  },
});
