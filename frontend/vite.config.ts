import { svelte } from '@sveltejs/vite-plugin-svelte';
import { resolve } from 'node:path';
import { defineConfig } from 'vitest/config';

// The controls' test page joins the build only when the build carries tests (RVH_HARNESS=1).
const harness = process.env.RVH_HARNESS === '1';

// base './' lets the same build run under the window's own scheme and under the loopback host.
export default defineConfig({
  plugins: [svelte()],
  base: './',
  build: {
    assetsInlineLimit: 0,
    outDir: 'dist',
    emptyOutDir: true,
    rollupOptions: harness
      ? { input: { main: resolve(import.meta.dirname, 'index.html'), harness: resolve(import.meta.dirname, 'harness.html') } }
      : {},
  },
  test: {
    include: ['src/**/*.test.ts'],
    environment: 'node',
  },
});
