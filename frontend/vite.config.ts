import { svelte } from '@sveltejs/vite-plugin-svelte';
import { defineConfig } from 'vitest/config';

// base './' lets the same build run under the window's own scheme and under the loopback host.
export default defineConfig({
  plugins: [svelte()],
  base: './',
  build: {
    assetsInlineLimit: 0,
    outDir: 'dist',
    emptyOutDir: true,
  },
  test: {
    include: ['src/**/*.test.ts'],
    environment: 'node',
  },
});
