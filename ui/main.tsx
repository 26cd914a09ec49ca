import "./styles/index.css";
import { bootstrap } from "./components/shell/bootstrap";

void bootstrap(document.getElementById("root")!);
