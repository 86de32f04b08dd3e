import { createApp } from 'vue';
import App from './App.vue';
import './styles/index.css';

createApp(App).mount('#root');
