#pragma once
class HttpServer {};
