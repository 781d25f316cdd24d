import './styles/base.css'
import { boot } from './shell/boot'

void boot()
