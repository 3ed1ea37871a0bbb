import { defineConfig } from "vite";
import { resolveInterfaceSettings } from "./src/config/interfaceSettings";

// The build writes exactly dist/index.html, one script and one style sheet under dist/assets/:
// the three files the executable embeds. No images or fonts are bundled.
export default defineConfig({
  base: "/",
  define: {
    __VORNA_INTERFACE_SETTINGS__: JSON.stringify(resolveInterfaceSettings(process.env)),
  },
  build: {
    outDir: "dist",
    emptyOutDir: true,
    assetsInlineLimit: 0,
    sourcemap: false,
    target: "es2022",
    reportCompressedSize: false,
  },
});
