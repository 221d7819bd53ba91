/// <reference types="vite/client" />
declare const __CORE_BASE_URL__: string;
