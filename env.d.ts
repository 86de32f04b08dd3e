/// <reference types="vite/client" />

interface ImportMetaEnv {
  /** https origin of the service, without a trailing "/" (set by the build). */
  readonly VITE_TAMSELL_SERVICE_ORIGIN: string;
  /** Host name of the service's TURN servers (set by the build). */
  readonly VITE_TAMSELL_TURN_HOST: string;
}

interface ImportMeta {
  readonly env: ImportMetaEnv;
}

declare module '*.vue' {
  import type { DefineComponent } from 'vue';
  const component: DefineComponent<object, object, unknown>;
  export default component;
}
